#!/usr/bin/env bash
# The bash completion: what it offers for each word of a command line.
set -euo pipefail
# Offers are compared sorted by their bytes, whatever the locale.
export LC_ALL=C
completion=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# shellcheck source=/dev/null
. "$completion"
mkdir -p "$scratch/photos" "$scratch/--dry-run" "$scratch/music"
touch "$scratch/journal"
cd "$scratch"

# Prints what completing the last word of the given line offers, sorted.
offers() {
  COMP_WORDS=("$@")
  COMP_CWORD=$(($# - 1))
  _flatten
  [ ${#COMPREPLY[@]} -eq 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
}

check() {
  local expected=$1
  shift
  local got
  got=$(offers "$@")
  [ "$got" = "$expected" ] || fail "completing '$*' offered '$got', not '$expected'"
}

check "--ask --auto-log --dry-run --dry-run --exclude --help --history --keep-both --keep-going --keep-levels --log --no-log --null --path-names --prune --undo --undo-last --verbose --version -0 -V -h -k -n -v " flatten -
check "--help --history " flatten --h
check "-h " flatten -h
check "-V " flatten -V
# Help and version start a command line, short or long.
check "" flatten -k -h
check "--verbose --version " flatten --v
check "" flatten -n --h
check "--log " flatten --l
# With --log, no preview: only the directory named like an option.
check "--ask --dry-run --exclude --keep-both --keep-going --keep-levels --null --path-names --prune --verbose -0 -k -v " flatten --log journal -
check "--dry-run " flatten -- -
check "--no-log --null " flatten -k --dry-run --n
check "--dry-run music photos " flatten -k --dry-run ""
check "--dry-run " flatten -n --dry
check "--dry-run music photos " flatten --dry-run ""
check "--dry-run music photos " flatten -n ""
check "journal " flatten --undo j
check "journal " flatten --log j
check "--dry-run music photos " flatten --undo journal ""
check "photos " flatten ph
# Bundled short options count as given apart.
check "--auto-log --dry-run --exclude --keep-both --keep-levels --no-log --null --path-names --prune --verbose -0 -v " flatten -nk -
check "--ask --auto-log --dry-run --dry-run --exclude --keep-both --keep-levels --log --no-log --path-names --prune --verbose -n -v " flatten -k0 -
check "--auto-log --dry-run --exclude --keep-both --keep-going --keep-levels --no-log --null --path-names --prune -0 -k " flatten -nv -
check "" flatten -v --verb
check "" flatten -n0 --nu
# --keep-both and --keep-levels once; --exclude as often as there are patterns.
check "--keep-going --keep-levels " flatten --keep-both --keep-
check "--keep-both --keep-going " flatten --keep-levels 2 --keep-
check "--keep-both --keep-going " flatten --keep-levels=2 --keep-
check "--keep-both --keep-going " flatten --keep-levels = 2 --keep-
check "--exclude " flatten --exclude .DS_Store --ex
check "--exclude " flatten --exclude=.DS_Store --ex
# A pattern and a number take no completion, not even a directory's name.
check "" flatten --exclude ""
check "" flatten --exclude ph
check "" flatten --exclude -
check "" flatten --keep-levels ""
check "" flatten --keep-levels -
check "" flatten -k --keep-levels =
check "" flatten -k --exclude = ph
# What follows them is no option: a pattern spelled like one uses nothing up.
check "--ask --auto-log --dry-run --dry-run --exclude --keep-both --keep-going --keep-levels --log --no-log --null --path-names --prune --verbose -0 -k -n -v " flatten --exclude -n -
check "--ask --auto-log --dry-run --dry-run --exclude --keep-both --keep-going --keep-levels --log --no-log --null --path-names --prune --verbose -0 -k -n -v " flatten --exclude -- -
check "--dry-run music photos " flatten --keep-levels 1 ""
# --log=FILE, split by bash at the "=", still takes a file.
check "journal " flatten --log = j
check "--dry-run journal music photos " flatten -k --log =
# One of --log, --auto-log and --no-log.
check "--auto-log " flatten --au
# --ask once, and neither with a preview nor with --no-log.
check "--ask " flatten --as
check "" flatten --ask --as
check "" flatten -n --as
check "" flatten --no-log --as
check "" flatten --log journal --no
check "" flatten --no-log --au
check "" flatten --auto-log --no
check "" flatten --auto-log --lo
check "--no-log " flatten -k --no
# --undo-last and --history start a command line; a directory after --undo-last, nothing after --history.
check "--undo --undo-last " flatten --und
check "" flatten -k --undo-l
check "" flatten -k --hi
check "--dry-run music photos " flatten --undo-last ""
check "--dry-run " flatten --undo-last -
check "photos " flatten -n --undo-last ph
check "" flatten --history ""
check "" flatten --history -
check "--dry-run music photos " flatten -- --history ""
check "" flatten --exclude --history --hi
echo "completion checks passed"
