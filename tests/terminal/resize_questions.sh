#!/usr/bin/env bash
# Window-size changes while the person is asked something, with the real
# executable against the fake server in tmux (100x30, updates off): the
# approval box at the prompt keeps its choices row and selection through
# single changes and a storm, and a key then acts on what is shown; the
# agent chooser through a storm keeps its rows above the status area.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-resize-$$"
chat_world
wait_rounds=300
export PS1='$ '

job() {
  curl -s -X POST -H 'Content-Type: application/json' \
    -d "{\"command\":\"$1\",\"reason\":\"To say hello.\"}" "$url/fake/door/run" >/dev/null ||
    fail "the control route did not take the job"
}
door_answers() { grep -A1 -E '^POST /api/terminal/answers/' "$log" | grep -vE '^(POST|--)'; }
size() { tmux -L "$sock" resize-window -t "$1" -x "$2" -y "$3"; }
# storm NAME: twenty changes of size 20 ms apart, ending at 100x30.
storm() {
  local i
  for i in $(seq 20); do
    size "$1" $((60 + (i * 37) % 90)) $((12 + (i * 11) % 30))
    sleep 0.02
  done
  size "$1" 100 30
}
# The window with rows that wrap joined (the choices row is wider than 80).
joined() { tmux -L "$sock" capture-pane -p -J -t "$1"; }
wait_joined() {
  for _ in $(seq "$wait_rounds"); do
    joined "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  fail "$1: never showed '$2':"
  joined "$1"
  return 1
}
ONCE="  › Approve (a)     Approve for pattern (p)     Decline (d)   ←/→ Enter · Esc declines"
PATTERN="    Approve (a)   › Approve for pattern (p)     Decline (d)   ←/→ Enter · Esc declines"
DECLINE="    Approve (a)     Approve for pattern (p)   › Decline (d)   ←/→ Enter · Esc declines"

# --- The approval box at the prompt: the selection moved, then sizes.
serve demo-question
signed_in box
chat box --mode ask
if wait_for box "Workspace Home · agent Coder · mode ask"; then
  wait_for box "› "
  sleep 1
  : >"$log"
  job "echo hello"
  wait_for box "$ONCE"
  keys box Tab
  wait_for box "$PATTERN"
  # One change at a time: each size shows the row again, the selection kept.
  for s in "120 40" "80 24" "100 30"; do
    read -r cols rows <<<"$s"
    size box "$cols" "$rows"
    sleep 0.3
    wait_joined box "$PATTERN" || break
    screen box | grep -qF "echo hello" || fail "box: at ${cols}x${rows} the box is gone"
  done
  # Narrower than the row: it takes two rows, and a key redraws both.
  size box 80 24
  wait_joined box "$PATTERN"
  keys box Tab
  wait_joined box "$DECLINE"
  [[ "$(joined box | grep -cF "Approve (a)")" == 1 ]] || fail "box: at 80 columns the old row stayed: $(joined box)"
  keys box BTab
  wait_joined box "$PATTERN"
  storm box
  settled box
  wait_for box "$PATTERN"
  [[ "$(screen box | grep -cF "Approve (a)")" == 1 ]] || fail "box: the row is not shown once: $(screen box)"
  # Keys act on what is shown: Tab moves on to Decline, Enter declines.
  keys box Tab
  wait_for box "$DECLINE"
  keys box Enter
  wait_for box "  Declined"
  for _ in $(seq 100); do [[ -n "$(door_answers)" ]] && break; sleep 0.1; done
  door_answers | grep -q 'The person declined to run it.' || fail "box: the door's answer: $(door_answers)"
  screen box | grep -qF "Approve (a)" && fail "box: the choices row stayed"
  leave_chat box
fi

# --- The agent chooser through a storm that ends where it started: its
# rows above the status area, which is whole, and the keys still move it.
serve switching
signed_in ag
start ag env "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
if wait_for ag "4. Empty"; then
  keys ag Enter
  wait_for ag "Workspace Home · agent Coder"
  wait_for ag "› "
  keys ag -l "/agent"
  keys ag Enter
  wait_for ag "Agent  ↑↓ choose"
  storm ag
  settled ag
  wait_for ag "› 1. Coder - Writes code"
  # Rows from 1: the list ends above the rule at 27; then the status row and the key hints.
  last="$(screen ag | grep -nF "3. My Personal Coder" | cut -d: -f1)"
  [[ -n $last && $last -lt 27 ]] || fail "ag: the list's last row is at '$last': $(screen ag)"
  [[ "$(row ag 27)" == ─* ]] || fail "ag: row 27 is not the rule: '$(row ag 27)'"
  row ag 28 | grep -qF "workspace Home" || fail "ag: row 28 is not the status row: '$(row ag 28)'"
  row ag 30 | grep -qF "/help" || fail "ag: row 30 is not the key hints: '$(row ag 30)'"
  [[ "$(screen ag | grep -cF "Agent  ↑↓ choose")" == 1 ]] || fail "ag: the list is shown more than once: $(screen ag)"
  keys ag Down
  wait_for ag "› 2. Scout"
  keys ag Escape
  wait_gone ag "Agent  ↑↓ choose"
  row ag 28 | grep -qF "workspace Home" || fail "ag: after the list, row 28 is '$(row ag 28)'"
  leave_chat ag
fi

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "resize_questions: all passed"
