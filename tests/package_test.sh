#!/usr/bin/env bash
# Builds and checks the packages of a build folder.
#   package_test.sh deb BUILD_DIR   the man page, `cmake --install`, the Debian package
#   package_test.sh zip BUILD_DIR   the Windows zip
set -euo pipefail
mode=$1
build=$(cd "$2" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
version=$(grep -o 'set(CPACK_PACKAGE_VERSION "[^"]*")' "$build/CPackConfig.cmake" | cut -d'"' -f2)
[ -n "$version" ] || fail "no version in CPackConfig.cmake"

# A small tree, flattened by the installed program.
check_runs() {
  local program=$1
  mkdir -p "$scratch/tree/a/c" "$scratch/tree/b"
  echo x > "$scratch/tree/a/x.txt"; echo y > "$scratch/tree/a/c/y.txt"; echo z > "$scratch/tree/b/z.txt"
  local out
  out=$("$program" "$scratch/tree")
  [ "$out" = "$scratch/tree/0_c_y.txt
$scratch/tree/a_x.txt
$scratch/tree/b_z.txt" ] || fail "the installed program printed: $out"
  [ "$(cat "$scratch/tree/0_c_y.txt")" = y ] || fail "y.txt did not arrive"
  rm -rf "$scratch/tree"
}

# The file managers' actions below ROOT, each pointing into PREFIX (where
# ROOT will stand once installed): the dialog script at the flatten installed
# beside it, the Nautilus scripts, Nemo actions and Dolphin menu at the script.
check_desktop_files() { # ROOT PREFIX WHAT
  local root=$1 prefix=$2 what=$3 file
  local dialog=libexec/flatten/flatten-dialog scripts=share/flatten/nautilus-scripts
  for file in "$dialog" "$scripts/Flatten this folder..." "$scripts/Undo the last flatten here" \
    share/kio/servicemenus/flatten.desktop; do
    [ -x "$root/$file" ] || fail "$what has no executable $file"
  done
  for file in share/nemo/actions/flatten.nemo_action share/nemo/actions/flatten-undo.nemo_action; do
    [ -f "$root/$file" ] || fail "$what has no $file"
  done
  grep -qxF "flatten='$prefix/bin/flatten'" "$root/$dialog" || fail "$what: $dialog does not run $prefix/bin/flatten"
  for file in "$scripts/Flatten this folder..." "$scripts/Undo the last flatten here"; do
    grep -qF "exec '$prefix/$dialog' " "$root/$file" || fail "$what: $file does not run $prefix/$dialog"
  done
  for file in share/kio/servicemenus/flatten.desktop share/nemo/actions/flatten.nemo_action \
    share/nemo/actions/flatten-undo.nemo_action; do
    [ "$(grep -c "^Exec=\"$prefix/$dialog\" " "$root/$file")" -ge 1 ] ||
      fail "$what: $file does not run $prefix/$dialog"
  done
  desktop-file-validate "$root/share/kio/servicemenus/flatten.desktop" ||
    fail "$what: desktop-file-validate refuses the Dolphin service menu"
}

case $mode in
deb)
  page=$build/flatten.1
  warnings=$(man --warnings -l "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man: $warnings"
  warnings=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$warnings" ] || fail "groff: $warnings"
  grep -q "flatten $version" "$page" || fail "the man page does not show version $version"

  cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
  [ -x "$scratch/prefix/bin/flatten" ] || fail "cmake --install left no bin/flatten"
  [ -f "$scratch/prefix/share/man/man1/flatten.1" ] || fail "cmake --install left no share/man/man1/flatten.1"
  [ -f "$scratch/prefix/share/bash-completion/completions/flatten" ] ||
    fail "cmake --install left no share/bash-completion/completions/flatten"
  check_runs "$scratch/prefix/bin/flatten"
  check_desktop_files "$scratch/prefix" "$scratch/prefix" "cmake --install"

  (cd "$scratch" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/deb" >/dev/null)
  deb=$(ls "$scratch"/deb/flatten_"$version"_*.deb)
  [ "$(dpkg-deb -f "$deb" Package)" = flatten ] || fail "package name"
  [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
  [ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture"
  dpkg-deb -f "$deb" Depends | grep -q 'libc6' || fail "dependencies were not computed"
  dpkg-deb -f "$deb" Maintainer | grep -q '@' || fail "maintainer"
  [ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 2 ] || fail "no long description"
  dpkg -x "$deb" "$scratch/root"
  [ -x "$scratch/root/usr/bin/flatten" ] || fail "the package has no usr/bin/flatten"
  [ -f "$scratch/root/usr/share/man/man1/flatten.1.gz" ] || fail "the package has no man page"
  [ -f "$scratch/root/usr/share/bash-completion/completions/flatten" ] || fail "the package has no bash completion"
  check_runs "$scratch/root/usr/bin/flatten"
  check_desktop_files "$scratch/root/usr" /usr "the package"
  dpkg-deb -f "$deb" Suggests | grep -q 'zenity | kdialog' || fail "the package does not suggest zenity or kdialog"
  # Errors fail the check; warnings and notes do not.
  report=$(lintian --no-tag-display-limit "$deb" 2>&1 | grep -v 'running with root privileges' || true)
  echo "$report"
  if echo "$report" | grep -q '^E:'; then fail "lintian reports errors"; fi
  ;;
zip)
  (cd "$scratch" && cpack -G ZIP --config "$build/CPackConfig.cmake" -B "$scratch/zip" >/dev/null)
  zip=$scratch/zip/flatten-$version-win32.zip
  [ -f "$zip" ] || fail "no $zip"
  listing=$(cd "$scratch" && cmake -E tar tf "$zip")
  [ "$(echo "$listing" | sort | tr '\n' ' ')" = "README.txt flatten.exe install.cmd uninstall.cmd " ] ||
    fail "the zip holds: $listing"
  # cmd reads a script's labels and blocks by lines that end in CR LF.
  mkdir "$scratch/unpacked"
  (cd "$scratch/unpacked" && cmake -E tar xf "$zip")
  for script in install.cmd uninstall.cmd; do
    lines=$(wc -l < "$scratch/unpacked/$script")
    crlf=$(grep -c $'\r$' "$scratch/unpacked/$script" || true)
    [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] || fail "$script: $crlf of its $lines lines end in CR LF"
  done
  ;;
*) fail "unknown mode $mode" ;;
esac
echo "package checks passed ($mode, version $version)"
