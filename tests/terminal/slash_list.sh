#!/usr/bin/env bash
# The slash list under the prompt on a real terminal, through the screen
# probe in its reader mode (the session's own line reader and completion,
# with no server to ask for skills): Enter runs the selected command, the
# selection wraps, Esc closes the list until the text changes, a line with a
# blank or a cursor inside shows none, Tab completes the name and then its
# arguments, a narrow window cuts the rows, and at the session's own
# questions a slash is just a character. Then the real chat: Enter on "/he"
# runs /help.
set -uo pipefail
export LC_ALL=C.UTF-8

: "${LUMEDA_SCREEN_PROBE_BIN:?LUMEDA_SCREEN_PROBE_BIN names the screen probe}"
: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
sock="lumeda-slash-$$"
servers=()
finish() {
  tmux -L "$sock" kill-server 2>/dev/null
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap finish EXIT
# shellcheck source=../support/terminal.sh
source "$root/tests/support/terminal.sh"
fresh_home
config="$work/cfg/lumeda-shell.json"
mkdir -p "$work/cfg"

probe() {
  local name="$1"
  shift
  start "$name" env "$@" "'$LUMEDA_SCREEN_PROBE_BIN'" --reader "'$config'"
  wait_for "$name" "› "
}
type_keys() { keys "$1" -l "$2"; }
quit() {
  keys "$1" C-e
  keys "$1" C-u
  type_keys "$1" "/quit"
  keys "$1" Enter
  wait_for "$1" "EXIT=0"
}
footer_30="  1 of 30 · ↑↓ · Tab completes · Enter runs · Esc closes"

# A lone "/": the first 8 of the 30 commands, /agent selected; Enter runs it.
probe lone
type_keys lone "/"
wait_for lone "$footer_30"
wait_for lone "› /agent"
for name in /skill /attach /detach /copy-image /open /thinking /effort; do
  screen lone | grep -qE "^  $name " || fail "lone: no row for $name"
done
screen lone | grep -qE "^  /subagents" && fail "lone: a ninth command row is shown"
keys lone Enter
wait_for lone "LINE [/agent]"

# "/he" and Enter run /help, the only command starting so.
type_keys lone "/he"
wait_for lone "› /help"
screen lone | grep -qF "Tab completes · Enter runs · Esc closes" || fail "lone: no footer for /he"
screen lone | grep -qF " of " && fail "lone: a count for a list of one"
keys lone Enter
wait_for lone "LINE [/help]"

# Up on the first row selects the last command; Enter runs it.
type_keys lone "/"
wait_for lone "$footer_30"
keys lone Up
wait_for lone "  30 of 30 · ↑↓"
wait_for lone "› /quit"
keys lone Down
wait_for lone "$footer_30"
keys lone Up
wait_for lone "› /quit"
keys lone Enter
wait_for lone "LINE [/quit]"
wait_for lone "EXIT=0"

# Esc closes the list for "/he"; typing "l" brings it back for "/hel".
probe esc
type_keys esc "/he"
wait_for esc "Tab completes"
keys esc Escape
wait_gone esc "Tab completes"
type_keys esc "l"
wait_for esc "› /hel"
wait_for esc "Tab completes"
wait_for esc "› /help"
keys esc Enter
wait_for esc "LINE [/help]"

# A blank after the name, or the cursor moved left: no list.
type_keys esc "/help "
wait_for esc "› /help"
sleep 0.3
screen esc | grep -qF "Tab completes" && fail "esc: a list for '/help '"
keys esc C-u
type_keys esc "/hel"
wait_for esc "Tab completes"
keys esc Left
wait_gone esc "Tab completes"
quit esc

# Tab puts the name in the line and a blank after it; the next Tab offers
# the mode's arguments.
probe tab
type_keys tab "/mo"
wait_for tab "› /mode"
keys tab Tab
wait_gone tab "Tab completes"
keys tab Tab
sleep 0.3
keys tab Tab
for word in auto ask plan; do
  wait_for tab "$word"
done
keys tab C-u
quit tab

# A narrow window: the rows are cut with "…", none wider than the window.
tmux_width=40 probe narrow
type_keys narrow "/"
wait_for narrow "› /agent"
screen narrow | grep -qE "^  /attach .*…$" || fail "narrow: the /attach row is not cut with …"
widest=0
while IFS= read -r row; do
  ((${#row} > widest)) && widest=${#row}
done < <(screen narrow)
((widest <= 40)) || fail "narrow: a row of $widest columns"
keys narrow Escape
quit narrow

# At the session's own questions a slash is just text: "/t" Enter gives "/t".
probe own
type_keys own "/own-words"
keys own Enter
wait_for own "LINE [/own-words]"
type_keys own "/t"
sleep 0.3
screen own | grep -qF "Tab completes" && fail "own: a slash list at an own-words question"
keys own Enter
wait_for own "LINE [/t]"
quit own

# The real chat: Enter on "/he" runs /help.
serve demo
signed_in chat
chat chat
wait_for chat "› "
type_keys chat "/he"
wait_for chat "› /help"
keys chat Enter
wait_for chat "What there is to type"
leave_chat chat

exit $((failures > 0))
