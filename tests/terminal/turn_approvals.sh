#!/usr/bin/env bash
# Approvals that arrive while the Shell is busy, with the real executable
# against the fake server in tmux (100x30, escape-time 0, keys 20 ms apart,
# updates off, ask mode): a command asked about during an answer while a
# line is typed ahead, and one asked about while the open questions are
# looked up after an answer, with keys typed before its box appears. Keys
# typed before a box never answer it.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-turnapprovals-$$"
chat_world
wait_rounds=400

# The answers the door got, one body line each.
door_answers() { grep -A1 -E '^POST /api/terminal/answers/' "$log" | grep -vE '^(POST|--)'; }
wait_door() {
  for _ in $(seq "$wait_rounds"); do door_answers | grep -qF -- "$1" && return 0; sleep 0.05; done
  fail "the door never got '$1': $(door_answers)"
}
# job COMMAND: the door asks this Shell to run COMMAND.
job() {
  curl -s -X POST -H 'Content-Type: application/json' \
    -d "{\"command\":\"$1\",\"reason\":\"To say hello.\"}" "$url/fake/door/run" >/dev/null ||
    fail "the control route did not take the job"
}
ROW="  › Approve (a)     Approve for pattern (p)     Decline (d)   ←/→ Enter · Esc declines"
DECLINED="The person declined to run it."

# --- During an answer, with "yes" typed ahead: the box above the region,
# the choices inside it, nothing answered until the person chooses. The
# answer holds still after its first chunk, as an agent does while it waits
# for its command.
serve turns-held
signed_in during
chat during --mode ask
tmux -L "$sock" set -g escape-time 0
if wait_for during "Workspace Home · agent Coder · mode ask"; then
  wait_for during "› "
  type_paced during "go"
  keys during Enter
  wait_for during "Working on it."
  wait_for during "type to queue a message for when this turn ends"
  type_paced during "yes"
  wait_for during "› yes"
  job "echo hello"
  wait_for during "$ROW"
  wait_for during "Run a command on this computer?"
  wait_for during "Waiting for your approval"
  # The box's lines stand above the region; the phase and the choices are
  # the region's first rows, the typed line below them.
  rows="$(screen during | grep -nE 'Run a command on this computer\?|Waiting for your approval|^  › Approve|^› yes' | cut -d: -f1 | tr '\n' ' ')"
  read -r box phase choices typed <<<"$rows"
  ((box < phase && phase + 1 == choices && choices < typed)) ||
    fail "during: the rows are out of order ($rows)"
  sleep 1
  [[ -z "$(door_answers)" ]] || fail "during: the door was answered unasked: $(door_answers)"
  keys during Tab
  sleep 0.02
  keys during Tab
  sleep 0.02
  keys during Enter
  wait_for during "  Declined"
  wait_door "$DECLINED"
  wait_gone during "$ROW"
  [[ "$(screen during | grep -E '^› ' | tail -n1)" == "› yes"* ]] ||
    fail "during: the typed line is '$(screen during | grep -E '^› ' | tail -n1)'"
  # The answer is stopped; the typed line fills the prompt.
  stop_answer during
  wait_gone during "Ctrl+O expand"
  wait_for during "› yes"
  [[ "$(prompt_row during)" == "› yes" ]] || fail "during: the prompt reads '$(prompt_row during)'"
  [[ "$(streamed | wc -l)" == 1 ]] || fail "during: the typed line was sent: $(streamed)"
  leave_chat during
fi

# --- While the open questions are looked up after an answer (the query
# takes 4 s): a command comes and "y" Enter are typed. The box waits for a
# key typed after it appeared; the "y" reaches neither the box nor the prompt.
serve demo-question-held
signed_in pending
chat pending --mode ask
if wait_for pending "Workspace Home · agent Coder · mode ask"; then
  wait_for pending "› "
  type_paced pending "go"
  keys pending Enter
  wait_for pending "I have a question for you."
  wait_log "Questions "
  job "echo hello"
  type_paced pending "y"
  keys pending Enter
  wait_for pending "$ROW"
  sleep 1
  [[ -z "$(door_answers)" ]] || fail "pending: the box took the keys typed before it: $(door_answers)"
  screen pending | grep -qF "  Approved" && fail "pending: approved"
  type_paced pending "d"
  wait_for pending "  Declined"
  wait_door "$DECLINED"
  wait_gone pending "$ROW"
  sleep 0.5
  [[ "$(prompt_row pending)" == "›" ]] || fail "pending: the prompt reads '$(prompt_row pending)'"
  [[ "$(streamed | wc -l)" == 1 ]] || fail "pending: a second message was sent: $(streamed)"
  leave_chat pending
fi

((failures == 0)) || exit 1
echo "turn_approvals: all checks passed"
