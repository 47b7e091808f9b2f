#!/usr/bin/env bash
# The file managers' actions, started as each file manager starts them, with
# real zenity dialogs on a display of the test's own (Xvfb) answered by
# xdotool: Nautilus's scripts (its working folder and variables, and the
# command line it makes, launched through GLib by gio launch),
# Nemo's actions and Dolphin's service menu (their Exec lines read from the
# installed files, %F given the folder as each file manager gives it).
#   desktop_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)

fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in Xvfb xdotool zenity desktop-file-validate gio sha256sum; do
  command -v "$tool" >/dev/null ||
    fail "$tool is missing: install xvfb, xdotool, zenity, desktop-file-utils and libglib2.0-bin (scripts/test does)"
done

scratch=$(mktemp -d)
xvfb_pid=
action_pid=
action_status=
cleanup() {
  if [ -n "$action_pid" ]; then kill -- "-$action_pid" 2>/dev/null || true; fi
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT

# Nothing of the real session: a home, state, configuration and data of the
# test's own, no desktop that would choose kdialog, no accessibility bus.
export HOME=$scratch/home XDG_STATE_HOME=$scratch/state XDG_CONFIG_HOME=$scratch/config
export XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/runtime
export NO_AT_BRIDGE=1 LC_ALL=C.UTF-8
unset XDG_CURRENT_DESKTOP DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$XDG_STATE_HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME"
mkdir -m 700 "$XDG_RUNTIME_DIR"

prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
dialog=$prefix/libexec/flatten/flatten-dialog
nautilus_scripts=$prefix/share/flatten/nautilus-scripts
nemo_actions=$prefix/share/nemo/actions
service_menu=$prefix/share/kio/servicemenus/flatten.desktop
for file in "$dialog" "$nautilus_scripts/Flatten this folder..." "$nautilus_scripts/Undo the last flatten here" \
  "$service_menu"; do
  [ -x "$file" ] || fail "the install left no executable $file"
done
for file in "$nemo_actions/flatten.nemo_action" "$nemo_actions/flatten-undo.nemo_action"; do
  [ -f "$file" ] || fail "the install left no $file"
done
grep -qxF "flatten='$prefix/bin/flatten'" "$dialog" || fail "the dialog script does not run the flatten installed beside it"
desktop-file-validate "$service_menu" || fail "desktop-file-validate refuses $service_menu"

# A display of the test's own, at a free number: one whose lock no server
# holds, and that this server then holds (another may take it meanwhile).
display=$((200 + RANDOM % 700))
for _ in $(seq 50); do
  display=$((display + 1))
  [ -e "/tmp/.X$display-lock" ] && continue
  # -noreset: the server keeps its state when its last client leaves, as
  # it does between two dialogs, instead of starting afresh while the next
  # one connects.
  Xvfb ":$display" -screen 0 1280x1024x24 -nolisten tcp -noreset 2>"$scratch/xvfb.log" &
  xvfb_pid=$!
  for _ in $(seq 100); do
    DISPLAY=:$display xdotool getdisplaygeometry >/dev/null 2>&1 && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$xvfb_pid" 2>/dev/null && DISPLAY=:$display xdotool getdisplaygeometry >/dev/null 2>&1; then
    break
  fi
  kill "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
done
[ -n "$xvfb_pid" ] || fail "Xvfb could not start on a free display: $(cat "$scratch/xvfb.log")"
export DISPLAY=:$display

# --- How each file manager starts an action ---------------------------------

uri() { # PATH: file:// and the path, each byte outside the unreserved ones as %XX
  local path=$1 out='file://' i c
  local LC_ALL=C
  for ((i = 0; i < ${#path}; i++)); do
    c=${path:i:1}
    case $c in
      [A-Za-z0-9/._~-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf '%s' "$out"
}

# The value of KEY in GROUP of a key file, its escapes (\\ \s) undone.
key() { # FILE GROUP KEY
  local line group='' value
  while IFS= read -r line; do
    case $line in
      '['*']') group=${line:1:${#line}-2} ;;
      "$3="*) if [ "$group" = "$2" ]; then value=${line#*=}; break; fi ;;
    esac
  done <"$1"
  [ -n "${value+set}" ] || fail "no $3 in [$2] of $1"
  value=${value//\\\\/$'\001'}
  value=${value//\\s/ }
  printf '%s' "${value//$'\001'/\\}"
}

# Splits a command line into words as desktop entries and GLib's shell
# parsing both read it: spaces between words; in double quotes, a backslash
# before \ " ` $ stands for that character. Fills the array `words`.
split_words() {
  local line=$1 word='' quoted=no have=no c i
  words=()
  for ((i = 0; i < ${#line}; i++)); do
    c=${line:i:1}
    if [ "$quoted" = yes ]; then
      case $c in
        '"') quoted=no ;;
        \\) case ${line:i+1:1} in
              [\\\"\`\$]) i=$((i + 1)); word+=${line:i:1} ;;
              *) word+=$c ;;
            esac ;;
        *) word+=$c ;;
      esac
    else
      case $c in
        ' ') [ "$have" = yes ] && words+=("$word"); word='' have=no ;;
        '"') quoted=yes have=yes ;;
        *) word+=$c have=yes ;;
      esac
    fi
  done
  [ "$quoted" = no ] || fail "unbalanced quotes in: $line"
  [ "$have" = yes ] && words+=("$word")
  return 0
}

# Nautilus runs a script through GLib: the script's path and each selected
# name, relative to the folder it shows, each in single quotes
# (g_shell_quote), make a command line that g_app_info_create_from_commandline
# reads as a desktop entry's Exec line with %f after it; it is launched with
# no file, from the folder shown, with the NAUTILUS_SCRIPT_* variables set.
# gio launch of a desktop file with that Exec line reads it the same way: a
# %d, %f or %u in a name stands for no file and goes, %% becomes %, and a %
# before the closing quote takes the quote with it. A key file holds only
# UTF-8: a name with other bytes cannot be a word of it (Nautilus gives it).

sh_quote() { # WORD: in single quotes, each ' as '\'' (g_shell_quote)
  printf "'%s'" "${1//\'/\'\\\'\'}"
}

# A key file's value: \ and the newline, tab and carriage return escaped.
key_value() { # TEXT
  local value=${1//\\/\\\\}
  value=${value//$'\n'/\\n}
  value=${value//$'\t'/\\t}
  printf '%s' "${value//$'\r'/\\r}"
}

# The URI GLib gives a path, as Nautilus puts it in its variables.
glib_uri() { # PATH
  gio info "$1" | sed -n 's/^uri: //p'
}

# Starts SCRIPT through GLib as Nautilus does: from DIR, with PATHS, URIS and
# CURRENT in its variables and the WORDS (the names selected) on its command
# line; in the background, its standard error kept in $log. Fails where GLib
# refuses the command line.
glib_launch() { # SCRIPT DIR PATHS URIS CURRENT [WORD...]
  local script=$1 dir=$2 paths=$3 uris=$4 current=$5 word command status=0
  shift 5
  log=$scratch/action.log
  action_status=$scratch/status
  rm -f "$action_status"
  # The one word of the line that is not Nautilus's: a script that runs
  # the real one with the words, folder and variables GLib gave, and keeps
  # its status, gio launch waiting for nothing.
  printf '#!/bin/sh\n%s "$@"\necho $? >%s.part && mv %s.part %s\n' "$(sh_quote "$script")" \
    "$(sh_quote "$action_status")" "$(sh_quote "$action_status")" "$(sh_quote "$action_status")" \
    >"$scratch/launched"
  chmod +x "$scratch/launched"
  command=$(sh_quote "$scratch/launched")
  for word in "$@"; do
    command+=" $(sh_quote "$word")"
  done
  printf '[Desktop Entry]\nType=Application\nName=%s\nExec=%s %%f\n' "${script##*/}" "$(key_value "$command")" \
    >"$scratch/script.desktop"
  # A session bus that is not there: GLib tells of a launch on the session
  # bus, and would start one of its own for the display.
  (cd "$dir" && NAUTILUS_SCRIPT_SELECTED_FILE_PATHS=$paths NAUTILUS_SCRIPT_SELECTED_URIS=$uris \
    NAUTILUS_SCRIPT_CURRENT_URI=$current DBUS_SESSION_BUS_ADDRESS=unix:path=$scratch/no-bus \
    exec setsid gio launch "$scratch/script.desktop") 2>"$log" &
  # The script's process group, for the cleanup: gio's own number.
  action_pid=$!
  wait "$action_pid" || status=$?
  if [ "$status" -ne 0 ]; then
    action_pid='' action_status=''
    return 1
  fi
}

# Starts SCRIPT as Nautilus does from a window showing DIR, the SELECTED
# paths chosen there (none: nothing selected), each named on the line
# relative to DIR.
nautilus_launch() { # SCRIPT DIR [SELECTED...]
  local script=$1 dir=$2 path words=() paths='' uris=''
  shift 2
  for path in "$@"; do
    if [[ $path == "$dir"/* ]]; then words+=("${path#"$dir"/}"); else words+=("$path"); fi
    paths+=$path$'\n'
    uris+=$(glib_uri "$path")$'\n'
  done
  glib_launch "$script" "$dir" "$paths" "$uris" "$(glib_uri "$dir")" "${words[@]}"
}

# Starts ACTION (flatten or undo) on FOLDER as FILE_MANAGER would, in the
# background, its standard error kept in $log.
start_action() { # FILE_MANAGER ACTION FOLDER
  local manager=$1 action=$2 folder=$3 exec args=() word script
  log=$scratch/action.log
  case $manager in
  nautilus | nautilus-shown)
    if [ "$action" = flatten ]; then script="$nautilus_scripts/Flatten this folder..."
    else script="$nautilus_scripts/Undo the last flatten here"; fi
    if [ "$manager" = nautilus ]; then
      # The folder selected in its parent's window.
      nautilus_launch "$script" "${folder%/*}" "$folder"
    else
      # Nothing selected in the folder's own window.
      nautilus_launch "$script" "$folder"
    fi || fail "GLib did not start the script: $(cat "$log")"
    return 0 ;;
  nemo)
    local file=$nemo_actions/flatten.nemo_action
    [ "$action" = undo ] && file=$nemo_actions/flatten-undo.nemo_action
    [ "$(key "$file" "Nemo Action" Quote)" = double ] || fail "$file does not quote the paths"
    # Nemo puts each path, its double quotes escaped, in the quotes Quote
    # asks for, then reads the line as GLib's shell parsing does.
    exec=$(key "$file" "Nemo Action" Exec)
    local quoted=${folder//\"/\\\"}
    split_words "${exec//%F/"\"$quoted\""}"
    args=("${words[@]}") ;;
  dolphin)
    local group="Desktop Action flattenFolder" percents=%%
    [ "$action" = undo ] && group="Desktop Action undoLastFlatten"
    # The desktop entry's rule: the line is split first; %F, a word of its
    # own, becomes one word per path.
    exec=$(key "$service_menu" "$group" Exec)
    split_words "$exec"
    for word in "${words[@]}"; do
      if [ "$word" = %F ]; then args+=("$folder"); else args+=("${word//"$percents"/%}"); fi
    done ;;
  *) fail "unknown file manager $manager" ;;
  esac
  if [ "${#args[@]}" -gt 0 ]; then
    (cd "$HOME" && exec setsid "${args[@]}") 2>"$log" &
  fi
  action_pid=$!
}

# Whether the action still runs (an ended child stays, a zombie, until
# waited for; a script GLib launched is no child, and leaves its status).
running() {
  local state
  if [ -n "$action_status" ]; then
    [ ! -e "$action_status" ]
    return
  fi
  state=$(ps -o stat= -p "$action_pid" 2>/dev/null) || return 1
  [[ $state != Z* ]]
}

# Waits for a visible window of that title: its id.
window() { # TITLE
  local id
  for _ in $(seq 600); do
    id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1) || true
    [ -n "$id" ] && { echo "$id"; return 0; }
    running || break
    sleep 0.1
  done
  local display_state="Xvfb still serves :$display"
  kill -0 "$xvfb_pid" 2>/dev/null || display_state="Xvfb has ended: $(cat "$scratch/xvfb.log")"
  fail "no window \"$1\" appeared ($display_state); the action said: $(cat "$log")"
}

# Gives the window the focus and presses KEY there. A window just mapped may
# refuse the focus once: it is tried again, a bounded number of times; the
# timeout only keeps a lost window from holding the test for ever.
answer() { # TITLE KEY
  local id
  for _ in $(seq 50); do
    id=$(window "$1")
    if timeout 10 xdotool windowfocus --sync "$id" 2>/dev/null; then
      xdotool key --clearmodifiers "$2"
      return 0
    fi
    sleep 0.1
  done
  fail "the window \"$1\" did not take the focus"
}

# Waits for the action to end: its status.
finish() {
  for _ in $(seq 600); do
    running || break
    sleep 0.1
  done
  running && fail "the action did not end; it said: $(cat "$log")"
  local status=0
  if [ -n "$action_status" ]; then
    status=$(cat "$action_status")
  else
    wait "$action_pid" || status=$?
  fi
  action_pid='' action_status=''
  grep -qi 'markup' "$log" && fail "zenity could not read a dialog's markup: $(cat "$log")"
  return "$status"
}

# The text of the dialog of that title, as the action wrote it.
dialog_text() { # TITLE
  awk -v title="== $1" '$0 == title { on = 1; next } /^== / { on = 0 } on' "$log"
}

# Everything in a tree, with the contents of each file.
listing() { # DIR
  (cd "$1" && find . -printf '%y %m %p -> %l\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

journals() { find "$XDG_STATE_HOME" -name '*.journal' 2>/dev/null | wc -l; }
undone() { find "$XDG_STATE_HOME" -name '*.journal.undone' 2>/dev/null | wc -l; }

# A tree with what makes names and dialogs hard: spaces, markup, a
# backslash, a name already taken in the root, an empty folder.
make_tree() { # DIR
  mkdir -p "$1/a/c" "$1/a/d" "$1/b <i>&amp;" "$1/e"
  echo x >"$1/a/x.txt"
  echo y >"$1/a/c/y.txt"
  echo w >"$1/a/d/w.txt"
  echo z >"$1/b <i>&amp;/z back\\slash.txt"
  echo taken >"$1/a_x.txt"
}

status_is() { # EXPECTED WHAT
  local status=0
  finish || status=$?
  [ "$status" -eq "$1" ] || fail "$2: the action ended with status $status, not $1; it said: $(cat "$log")"
}

# --- The cases, for each file manager ---------------------------------------

checks=0
for manager in nautilus nemo dolphin; do
  base=$scratch/$manager
  mkdir -p "$base"
  folder="$base/Photos & <trips> é"
  make_tree "$folder"
  before=$(listing "$folder")

  # Cancel, the default button: Return leaves the tree as it was.
  start_action "$([ "$manager" = nautilus ] && echo nautilus-shown || echo "$manager")" flatten "$folder"
  answer "Flatten this folder" Return
  status_is 0 "$manager, cancel"
  [ "$(listing "$folder")" = "$before" ] || fail "$manager, cancel: the tree changed"
  [ "$(journals)" -eq 0 ] || fail "$manager, cancel: a journal was kept"
  dialog_text "Flatten this folder" | grep -qF "Flatten $folder: move 4 files from 4 folders?" ||
    fail "$manager: the question does not count 4 files from 4 folders: $(dialog_text "Flatten this folder")"
  dialog_text "Flatten this folder" | grep -qF "Then the 5 folders it leaves empty will be removed." ||
    fail "$manager: the question does not say what --prune removes: $(dialog_text "Flatten this folder")"
  # The new names, by example: the first moves of the preview.
  dialog_text "Flatten this folder" | grep -A1 -xF "For example:" | grep -qE '^  .+/.+  ->  [^/]+$' ||
    fail "$manager: the question shows no example of the new names: $(dialog_text "Flatten this folder")"
  checks=$((checks + 1))

  # Yes: the tree as flatten --prune --keep-both leaves it, the journal kept.
  expected=$scratch/expected-$manager/${folder##*/}
  mkdir -p "${expected%/*}"
  make_tree "$expected"
  "$prefix/bin/flatten" --no-log --prune --keep-both -- "$expected" >/dev/null
  start_action "$manager" flatten "$folder"
  answer "Flatten this folder" alt+f
  answer "Flatten: done" Return
  status_is 0 "$manager, yes"
  [ "$(listing "$folder")" = "$(listing "$expected")" ] ||
    fail "$manager, yes: the tree is not what flatten --prune --keep-both makes: $(diff <(listing "$folder") <(listing "$expected"))"
  [ "$(journals)" -eq 1 ] || fail "$manager, yes: no journal in $XDG_STATE_HOME/flatten"
  dialog_text "Flatten: done" | grep -qF "Moved 4 files up into $folder." ||
    fail "$manager, yes: the last dialog says: $(dialog_text "Flatten: done")"
  dialog_text "Flatten: done" | grep -qF "right-click the folder and choose Undo the last flatten here" ||
    fail "$manager, yes: the last dialog does not say how to take it back"
  checks=$((checks + 1))

  # Undo, yes: the tree back as it was, byte for byte.
  start_action "$([ "$manager" = nautilus ] && echo nautilus-shown || echo "$manager")" undo "$folder"
  answer "Undo the last flatten" alt+t
  answer "Undo: done" Return
  status_is 0 "$manager, undo"
  [ "$(listing "$folder")" = "$before" ] ||
    fail "$manager, undo: the tree is not back: $(diff <(echo "$before") <(listing "$folder"))"
  dialog_text "Undo the last flatten" |
    grep -qF "Take back the last flatten of $folder: move 4 files back to where they were?" ||
    fail "$manager, undo: the question says: $(dialog_text "Undo the last flatten")"
  if [ "$(journals)" -ne 0 ] || [ "$(undone)" -ne 1 ]; then
    fail "$manager, undo: the journal is not marked taken back"
  fi
  # Again: nothing is left to take back, said in words, not as an error.
  start_action "$manager" undo "$folder"
  answer "Undo: nothing to take back" Return
  status_is 0 "$manager, undo again"
  dialog_text "Undo: nothing to take back" | grep -qF "Nothing to take back in $folder: each flatten made here" ||
    fail "$manager, undo again: the dialog says: $(dialog_text "Undo: nothing to take back")"
  [ "$(listing "$folder")" = "$before" ] || fail "$manager, undo again: the tree changed"
  rm -rf "${XDG_STATE_HOME:?}"/flatten
  checks=$((checks + 1))

  # A preview with a problem: its reason is in the question; Cancel.
  long=$base/long
  # One file moves first; then the other's new name is longer than 255 bytes.
  mkdir -p "$long/a-ok" "$long/deep/sub"
  echo o >"$long/a-ok/o.txt"
  echo l >"$long/deep/sub/$(printf 'n%.0s' $(seq 253))"
  long_before=$(listing "$long")
  start_action "$manager" flatten "$long"
  answer "Flatten this folder" Escape
  status_is 0 "$manager, problem"
  dialog_text "Flatten this folder" | grep -q "^cannot move long/deep/sub/n* to long/.*: File name too long" ||
    fail "$manager, problem: the question does not give the reason: $(dialog_text "Flatten this folder")"
  dialog_text "Flatten this folder" | grep -qF "The run stops at the first problem: it moves this 1 file, and the rest stay where they are." ||
    fail "$manager, problem: the question does not say the run stops there: $(dialog_text "Flatten this folder")"
  if dialog_text "Flatten this folder" | grep -qF "*** Failed"; then
    fail "$manager, problem: the question repeats the failure banner: $(dialog_text "Flatten this folder")"
  fi
  [ "$(listing "$long")" = "$long_before" ] || fail "$manager, problem: the tree changed"
  checks=$((checks + 1))

  # A folder refused: the home itself, said in an error dialog.
  mkdir -p "$HOME/inside"
  echo h >"$HOME/inside/h.txt"
  home_before=$(listing "$HOME")
  start_action "$manager" flatten "$HOME"
  answer "Flatten: refused" Return
  status_is 1 "$manager, refused"
  dialog_text "Flatten: refused" | grep -qxF "$HOME cannot be flattened:" ||
    fail "$manager, refused: the dialog does not name the folder: $(dialog_text "Flatten: refused")"
  dialog_text "Flatten: refused" | grep -qF "Refusing to flatten a home directory" ||
    fail "$manager, refused: the dialog says: $(dialog_text "Flatten: refused")"
  [ "$(listing "$HOME")" = "$home_before" ] || fail "$manager, refused: the home changed"
  [ "$(journals)" -eq 0 ] || fail "$manager, refused: a journal was kept"
  checks=$((checks + 1))
done

# Nautilus offers its scripts for any selection: a file is said and left,
# and a folder with no file in the folders inside it has nothing to move;
# each in turn.
mixed=$scratch/mixed
mkdir -p "$mixed/empty/a/b"
echo f >"$mixed/file.txt"
mixed_before=$(listing "$mixed")
nautilus_launch "$nautilus_scripts/Flatten this folder..." "$mixed" "$mixed/file.txt" "$mixed/empty" ||
  fail "GLib did not start the script: $(cat "$log")"
answer "Flatten: not a folder" Return
answer "Flatten: nothing to move" Return
status_is 1 "a file and a folder with nothing to move"
[ "$(listing "$mixed")" = "$mixed_before" ] || fail "a file and a folder with nothing to move: the tree changed"
checks=$((checks + 1))

# Names that another folder's name is a part of: one ending in a newline,
# named by the URI of the folder Nautilus shows, and one with a byte that is
# not UTF-8. The action, and each dialog, keep to the folder chosen.
twins=$scratch/twins
newline_folder=$twins/victim$'\n'
mkdir -p "$twins/victim/sub" "$newline_folder/sub"
echo a >"$twins/victim/sub/a.txt"
echo b >"$newline_folder/sub/b.txt"
victim_before=$(listing "$twins/victim")
start_action nautilus-shown flatten "$newline_folder"
answer "Flatten this folder" alt+f
answer "Flatten: done" Return
status_is 0 "a folder whose name ends in a newline"
[ "$(listing "$twins/victim")" = "$victim_before" ] || fail "the folder without the newline was flattened"
[ -f "$newline_folder/sub_b.txt" ] || fail "the folder whose name ends in a newline was not flattened"
rm -rf "${XDG_STATE_HOME:?}"/flatten
checks=$((checks + 1))

not_utf8=$twins/photos$'\xff'
mkdir -p "$twins/photos/a" "$not_utf8/a"
echo p >"$twins/photos/a/p.txt"
echo q >"$not_utf8/a/q.txt"
not_utf8_before=$(listing "$not_utf8")
start_action nemo flatten "$not_utf8"
answer "Flatten this folder" Return
status_is 0 "a folder whose name is not UTF-8, cancelled"
dialog_text "Flatten this folder" | grep -qF "Flatten $twins/photos?: move 1 file from 1 folder?" ||
  fail "the question does not show the byte that is not UTF-8: $(dialog_text "Flatten this folder")"
[ "$(listing "$not_utf8")" = "$not_utf8_before" ] || fail "a folder whose name is not UTF-8: the tree changed"
checks=$((checks + 1))

# Names that GLib changes on the command line Nautilus makes, each selected
# in a folder Downloads that Nautilus shows, beside the folders it could turn
# into: %d, %f and %u go (a%db names ab, %d the folder shown), %% becomes %,
# a % before a space takes the space; a newline ends a line of the paths'
# variable; and what a shell would run, or a program read as an option.
# Each row: the name chosen, then the names made beside it, after a /.
# shellcheck disable=SC2016 # $( ) in a name, never run
glib_rows=(
  'a%db/ab'
  '%d'
  '%f'
  '%u'
  '%%/%'
  '100% off/100off'
  'my folder/my/folder'
  $'a%d\n/a\n/a%d'
  $'a%d\nb/a\nb/a%d/b'
  '-%dx/-x'
  '$(touch pwned)%d/$(touch pwned)'
)

# Everything in DIR but NAME and what lies below it.
listing_without() { # DIR NAME
  local glob=${2//\\/\\\\}
  glob=${glob//\*/\\*}
  glob=${glob//\?/\\?}
  glob=${glob//\[/\\[}
  (cd "$1" && find . -path "./$glob" -prune -o -printf '%y %m %p -> %l\n' | LC_ALL=C sort &&
    find . -path "./$glob" -prune -o -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}

# A folder with a file a folder down, to flatten.
make_chosen() { # DIR
  mkdir -p "$1/sub"
  echo "${1##*/}" >"$1/sub/f.txt"
}

# The folder chosen was flattened, and nothing else in VIEW changed.
flattened_alone() { # WHAT VIEW NAME BEFORE
  [ "$(listing_without "$2" "$3")" = "$4" ] ||
    fail "$1: another folder than the one chosen changed: $(diff <(echo "$4") <(listing_without "$2" "$3"))"
  if [ ! -f "$2/$3/sub_f.txt" ] || [ -e "$2/$3/sub" ]; then
    fail "$1: the folder chosen was not flattened: $(listing "$2/$3")"
  fi
}

# Flattens VIEW/NAME through GLib as Nautilus does, NAME selected in VIEW,
# or, with "shown", nothing selected in VIEW/NAME's own window.
glib_flatten() { # WHAT VIEW NAME [shown]
  local before
  rm -rf "${XDG_STATE_HOME:?}"/flatten
  before=$(listing_without "$2" "$3")
  if [ "${4:-}" = shown ]; then
    nautilus_launch "$nautilus_scripts/Flatten this folder..." "$2/$3"
  else
    nautilus_launch "$nautilus_scripts/Flatten this folder..." "$2" "$2/$3"
  fi || fail "$1: GLib did not start the script: $(cat "$log")"
  answer "Flatten this folder" alt+f
  answer "Flatten: done" Return
  status_is 0 "$1"
  flattened_alone "$1" "$2" "$3" "$before"
  checks=$((checks + 1))
}

row=0
for entry in "${glib_rows[@]}"; do
  row=$((row + 1))
  view=$scratch/glib/$row/Downloads
  name=${entry%%/*}
  besides=${entry#"$name"}
  make_chosen "$view/$name"
  make_chosen "$view/keep"
  while [ -n "$besides" ]; do
    besides=${besides#/}
    make_chosen "$view/${besides%%/*}"
    besides=${besides#"${besides%%/*}"}
  done
  glib_flatten "Nautilus, $(printf '%q' "$name") selected" "$view" "$name"
done

# A name that is not UTF-8, in the folder shown: %d there named that folder.
view=$scratch/glib/photos$'\xff'
make_chosen "$view/%d"
make_chosen "$view/keep"
glib_flatten "Nautilus, %d selected in a folder whose name is not UTF-8" "$view" '%d'

# Nothing selected: the folder shown, named by its URI.
view=$scratch/glib/shown
make_chosen "$view/100%"
make_chosen "$view/100"
glib_flatten "Nautilus, 100% shown" "$view" '100%' shown

# Selected, a name that ends in % is not run here: its % takes the closing
# quote with it, and GLib refuses the line. Nothing is touched.
view=$scratch/glib/percent
make_chosen "$view/100%"
make_chosen "$view/100"
before=$(listing_without "$view" '100%')
rm -rf "${XDG_STATE_HOME:?}"/flatten
if nautilus_launch "$nautilus_scripts/Flatten this folder..." "$view" "$view/100%"; then
  answer "Flatten this folder" alt+f
  answer "Flatten: done" Return
  status_is 0 "Nautilus, 100% selected"
  flattened_alone "Nautilus, 100% selected" "$view" '100%' "$before"
else
  grep -qF "Text ended before matching quote" "$log" || fail "Nautilus, 100% selected: gio said: $(cat "$log")"
  [ "$(listing_without "$view" '100%')" = "$before" ] || fail "Nautilus, 100% selected: another folder changed"
  [ -f "$view/100%/sub/f.txt" ] || fail "Nautilus, 100% selected: the folder changed"
fi
checks=$((checks + 1))

# A folder Nautilus opens over the network: no paths, and no word on the
# line (Nautilus gives none where an item selected has no path); it runs
# the script from a folder of its own. The URI is said to be no folder of
# this computer, and nothing moves, not even a %d where the script runs.
view=$scratch/glib/remote
make_chosen "$view/%d"
before=$(listing "$view")
glib_launch "$nautilus_scripts/Flatten this folder..." "$view" '' $'sftp://example.invalid/srv/%25d\n' \
  'sftp://example.invalid/srv' || fail "a folder over the network: GLib did not start the script: $(cat "$log")"
answer "Flatten: not a local folder" Return
status_is 1 "a folder over the network"
dialog_text "Flatten: not a local folder" |
  grep -qxF "sftp://example.invalid/srv/%25d is not a folder on this computer: it cannot be flattened here." ||
  fail "a folder over the network: the dialog says: $(dialog_text "Flatten: not a local folder")"
[ "$(listing "$view")" = "$before" ] || fail "a folder over the network: the tree changed"
checks=$((checks + 1))

# Undo through the same line: it takes back the flatten of a%db, not look
# for one of ab.
view=$scratch/glib/undo
make_chosen "$view/a%db"
make_chosen "$view/ab"
chosen_before=$(listing "$view/a%db")
glib_flatten "Nautilus, a%db selected, before its undo" "$view" 'a%db'
before=$(listing_without "$view" 'a%db')
nautilus_launch "$nautilus_scripts/Undo the last flatten here" "$view" "$view/a%db" ||
  fail "Nautilus, undo of a%db: GLib did not start the script: $(cat "$log")"
answer "Undo the last flatten" alt+t
answer "Undo: done" Return
status_is 0 "Nautilus, undo of a%db"
[ "$(listing "$view/a%db")" = "$chosen_before" ] || fail "Nautilus, undo of a%db: its tree is not back"
[ "$(listing_without "$view" 'a%db')" = "$before" ] || fail "Nautilus, undo of a%db: another folder changed"
checks=$((checks + 1))

echo "desktop actions: $checks cases passed (Nautilus, Nemo and Dolphin: cancel, yes, undo, a problem, a refusal; a file and a folder with nothing to move; names GLib changes on Nautilus's command line; a folder over the network)"
