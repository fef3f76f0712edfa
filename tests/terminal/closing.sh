#!/usr/bin/env bash
# The interactive chat ending while a command the door asked for still runs,
# with the real executable against the fake server in tmux: /exit and Ctrl+D
# say which command they wait for, wait for it and post its answer; Ctrl+C
# during that wait, SIGTERM and SIGHUP kill it with all it started and post
# it as ended. No way out leaves the command running.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-closing-$$"
chat_world
wait_rounds=300
export PS1='$ '

# job ARGUMENTS: the door asks whichever Shell polls next.
job() {
  curl -s -X POST -H 'Content-Type: application/json' -d "$1" "$url/fake/door/run" >/dev/null ||
    fail "the control route did not take the job"
}
door_answers() { grep -A1 -E '^POST /api/terminal/answers/' "$log" | grep -vE '^(POST|--)'; }
# Live processes whose command line is exactly "sleep LENGTH".
sleeping() { pgrep -xf "sleep ${1//./\\.}" || true; }
# The chat's own process: the child of the window's shell.
chat_pid() { pgrep -P "$(tmux -L "$sock" display-message -p -t "$1" '#{pane_pid}')" | head -n1; }

# name | how it ends | exit code | what the door's answer holds
cases=(
  "exit|/exit|0|finished"
  "ctrld|C-d|0|finished"
  "waitctrlc|/exit C-c|130|was ended while it ran"
  "term|TERM|143|was ended while it ran"
  "hup|HUP|129|was ended while it ran"
)
n=0
for row in "${cases[@]}"; do
  IFS='|' read -r name how want answer <<<"$row"
  n=$((n + 1))
  # A length of this run's own, so no other command is taken for it; long
  # enough for every check before it ends on its own.
  length="6.$$$n"
  # A server of its own: a poll the last chat left behind must not take the job.
  serve demo-question
  signed_in "$name"
  chat "$name"
  wait_for "$name" "Workspace Home" || continue
  wait_for "$name" "› "
  sleep 0.5
  : >"$log"
  job "{\"command\":\"(setsid sleep 1$length >/dev/null 2>&1 &); sleep $length; echo finished\",\"timeoutSeconds\":60}"
  for _ in $(seq 600); do [[ -n "$(sleeping "$length")" ]] && break; sleep 0.05; done
  [[ -n "$(sleeping "$length")" ]] || fail "$name: the command never started"
  pid="$(chat_pid "$name")"
  case "$how" in
    /exit*)
      keys "$name" -l "/exit"
      keys "$name" Enter
      ;;
    C-d) keys "$name" C-d ;;
    *) kill -s "$how" "$pid" ;;
  esac
  if [[ $how == /exit* || $how == C-d ]]; then
    wait_for "$name" "Waiting for (setsid sleep 1$length >/dev/null 2>&1 &); sleep $length; echo finished to finish."
    # The status area is gone; the line stands above where it was.
    screen "$name" | grep -qF "Shift+Tab mode" && fail "$name: the status area stayed while waiting"
    [[ -n "$(sleeping "$length")" ]] || fail "$name: the command was ended instead of waited for"
    screen "$name" | grep -qF "EXIT=" && fail "$name: the chat ended before its command"
  fi
  [[ $how == *C-c ]] && keys "$name" C-c
  wait_for "$name" "EXIT=$want"
  for _ in $(seq 100); do [[ -n "$(door_answers)" ]] && break; sleep 0.1; done
  door_answers | grep -qF -- "$answer" || fail "$name: the door's answer: $(door_answers)"
  # What the command sent off on its own goes with it when the chat ends it.
  for _ in $(seq 100); do [[ -z "$(sleeping "$length")" ]] && break; sleep 0.1; done
  [[ -z "$(sleeping "$length")" ]] || fail "$name: the command is still running"
  if [[ $want != 0 ]]; then
    [[ -z "$(sleeping "1$length")" ]] || fail "$name: what the command started is still running"
  fi
  for p in $(sleeping "$length") $(sleeping "1$length"); do kill "$p"; done
done

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "closing: all passed"
