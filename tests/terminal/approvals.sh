#!/usr/bin/env bash
# Approvals at the prompt of the interactive chat, with the real executable
# against the fake server in tmux (100x30, updates off): a command asked
# about with a half-typed line, the allow rule kept from the box, a bad rule
# and Ctrl+C in the rule editor. (Approvals during an answer and keys typed
# before a box: turn_approvals.sh; open questions: questions*.sh.)
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-approvals-$$"
chat_world
wait_rounds=300
export PS1='$ '

type_keys() { keys "$1" -l "$2"; }
# job COMMAND: the door asks this Shell to run COMMAND.
job() {
  curl -s -X POST -H 'Content-Type: application/json' \
    -d "{\"command\":\"$1\",\"reason\":\"To say hello.\"}" "$url/fake/door/run" >/dev/null ||
    fail "the control route did not take the job"
}
# The answers the door got, one body line each.
door_answers() { grep -A1 -E '^POST /api/terminal/answers/' "$log" | grep -vE '^(POST|--)'; }
cursor() { tmux -L "$sock" display-message -p -t "$1" '#{cursor_y} #{cursor_x}'; }
# The row (from 0) and column just after the last TEXT on the screen.
after_text() {
  screen "$1" | python3 -c '
import sys
t = sys.argv[1]
found = ""
for n, line in enumerate(sys.stdin.read().split("\n")):
    i = line.rfind(t)
    if i >= 0:
        found = "%d %d" % (n, i + len(t))
print(found)' "$2"
}
ROW="  › Approve (a)     Approve for pattern (p)     Decline (d)   ←/→ Enter · Esc declines"

serve demo-question

# --- A command asked about while a line is half typed: the box, "a", and
# the half-typed line back with the cursor at its end.
signed_in half
chat half --mode ask
if wait_for half "Workspace Home · agent Coder · mode ask"; then
  wait_for half "› "
  type_keys half "half typed"
  wait_for half "› half typed"
  : >"$log"
  job "echo hello"
  wait_for half "$ROW"
  wait_for half "echo hello"
  type_keys half "a"
  wait_for half "  Approved"
  wait_for half "› half typed"
  for _ in $(seq 100); do door_answers | grep -q '"approval":"person"' && break; sleep 0.1; done
  door_answers | grep -q '"approval":"person"' || fail "half: the door's answer: $(door_answers)"
  sleep 0.3
  [[ "$(cursor half)" == "$(after_text half "› half typed")" ]] ||
    fail "half: the cursor is at $(cursor half), not after the text ($(after_text half "› half typed"))"
  screen half | grep -qF "$ROW" && fail "half: the choices row stayed"
  keys half C-u
  type_keys half "/exit"
  keys half Enter
  wait_for half "EXIT=0"
fi

# --- The allow rule: "p", a bad rule, then the proposal kept. A server of
# its own: a job for whichever Shell polls next must not go to a poll the
# last Shell left behind.
serve demo-question
signed_in rule
chat rule --mode ask
if wait_for rule "mode ask"; then
  wait_for rule "› "
  # The start-up's own redraws are over before the job comes.
  sleep 1
  : >"$log"
  job "echo hello"
  wait_for rule "$ROW"
  type_keys rule "p"
  wait_for rule '  allow › ^echo\s+hello\b'
  keys rule C-u
  type_keys rule "("
  keys rule Enter
  wait_for rule "  Not a regular expression: "
  screen rule | grep -F "  Not a regular expression: " | grep -q "Bad pattern" && fail "rule: the position was shown"
  wait_for rule "  allow › ("
  keys rule C-u
  type_keys rule '^echo\s+hello\b'
  keys rule Enter
  wait_for rule '  Approved, and allowed from now on: ^echo\s+hello\b'
  # The rule is saved as the job's answer goes out, just after the line is said.
  for _ in $(seq 100); do grep -q '"\^echo\\\\s+hello\\\\b"' "$cfg" && break; sleep 0.1; done
  grep -q '"\^echo\\\\s+hello\\\\b"' "$cfg" || fail "rule: the file's allow list: $(grep -A8 '"allow"' "$cfg")"
  last_allow="$(python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["commands"]["allow"][-1])' "$cfg")"
  [[ "$last_allow" == '^echo\s+hello\b' ]] || fail "rule: the allow list ends with '$last_allow'"
  for _ in $(seq 100); do door_answers | grep -q '"approval":"person"' && break; sleep 0.1; done
  door_answers | grep -q '"exitCode":0' || fail "rule: the command did not run: $(door_answers)"

  # Ctrl+C in the rule editor declines.
  : >"$log"
  job "echo bye"
  wait_for rule "$ROW"
  type_keys rule "p"
  wait_for rule '  allow › ^echo\s+bye\b'
  keys rule C-c
  wait_for rule "  Declined"
  for _ in $(seq 100); do [[ -n "$(door_answers)" ]] && break; sleep 0.1; done
  door_answers | grep -q 'The person declined to run it.' || fail "rule: Ctrl+C: $(door_answers)"
  type_keys rule "/exit"
  keys rule Enter
  wait_for rule "EXIT=0"
fi

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "approvals: all passed"
