#!/usr/bin/env bash
# `lumeda -p` as a script runs it, against the fake server's demo world on
# loopback: the answer alone on standard output (no escape bytes into a
# file), reports and the usage line on standard error, the door's command run
# and answered, an approval answered on standard input kept as an allow rule,
# exit codes, and a held poll that does not keep the run waiting.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
server_pid=
stop_server() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
  fi
}
trap 'stop_server; rm -rf "$work"' EXIT

fresh_home
export LUMEDA_SHELL_CONFIG="$work/lumeda-shell.json"

# serve SCENARIO: starts the fake server and signs in to it afresh.
serve() {
  stop_server
  rm -f "$LUMEDA_SHELL_CONFIG" "$work/url"
  start_fake_server "$1" "$work/url"
  [[ $url == http://127.0.0.1:* ]] || { fail "fake server ($1) did not start"; return 1; }
  "$LUMEDA_BIN" login "$url" --token lmd_demo >/dev/null 2>"$work/login.err" </dev/null ||
    fail "signing in to the demo failed: $(cat "$work/login.err")"
}

# ask INPUT ARGS...: runs lumeda with INPUT on standard input; sets $out,
# $err, $code and $millis.
ask() {
  local input="$1"
  shift
  local started=$(date +%s%N)
  printf '%s' "$input" | timeout 60 "$LUMEDA_BIN" "$@" >"$work/out" 2>"$work/err"
  code=$?
  millis=$((($(date +%s%N) - started) / 1000000))
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

has() { [[ "$1" == *"$2"* ]]; }
usage_line="Home · Coder · auto · ↑12k ↓1.5k (10k cached) · \$0.03"
esc=$'\x1b'

# --- Not signed in.
ask "" -p hello
[[ $code -eq 1 ]] || fail "not signed in: exit $code"
[[ "$err" == "Not signed in. Run: lumeda login" ]] || fail "not signed in: stderr '$err'"
[[ -z "$out" ]] || fail "not signed in: stdout '$out'"

# --- The demo answer, redirected to a file.
serve demo || exit 1
ask "" -p hello
[[ $code -eq 0 ]] || fail "demo: exit $code; stderr: $err"
has "$out" "A quick tour" || fail "demo: no answer on stdout: $out"
has "$out" "hello from the demo" || fail "demo: the command's output did not reach the agent"
has "$out" "It ended with exit code 0; approval: auto." || fail "demo: result object: $out"
has "$out" "$esc" && fail "demo: stdout holds an escape byte"
has "$err" "$esc" && fail "demo: stderr holds an escape byte"
has "$out" "Home · Coder" && fail "demo: the usage line is on stdout"
[[ "$(tail -n1 "$work/err")" == "$usage_line" ]] || fail "demo: last stderr line '$(tail -n1 "$work/err")'"
grep -q '^\$ echo hello from the demo; uname -s  ⎿ exit 0 · [0-9.]*s$' "$work/err" ||
  fail "demo: no report of the command: $err"
# The door's poll is held for 25 s; ending the run cancels it.
((millis < 15000)) || fail "demo: the run took $millis ms: the open poll was waited out"

# --- Ask mode: "p" keeps the proposed rule in the file.
ask $'p\n' -p hello --mode ask
[[ $code -eq 0 ]] || fail "ask p: exit $code; stderr: $err"
has "$err" "Approve (a), approve for pattern (p) or decline (d)? " || fail "ask p: no question: $err"
has "$err" "│ \$ echo hello from the demo; uname -s" || fail "ask p: no approval box: $err"
has "$err" "Allow rule ^echo\\s+hello\\b kept in $LUMEDA_SHELL_CONFIG." || fail "ask p: $err"
has "$out" "approval: person." || fail "ask p: result object: $out"
grep -q '"allow" : \[ "\^echo\\\\s+hello\\\\b" \]' "$LUMEDA_SHELL_CONFIG" ||
  fail "ask p: allow list: $(grep allow "$LUMEDA_SHELL_CONFIG")"

# --- Ask mode, end of input: declined.
ask "" -p hello --mode plan
[[ $code -eq 0 ]] || fail "ask eof: exit $code"
has "$err" "⎿ The person declined to run it." || fail "ask eof: $err"
has "$out" "It was not run." || fail "ask eof: $out"

# --- At a console (tmux): the answer in colour, and the approval question
# answered with a key.
if command -v tmux >/dev/null; then
  sock="lumeda-print-$$"
  trap 'tmux -L "$sock" kill-server 2>/dev/null; stop_server; rm -rf "$work"' EXIT
  tmux_width=120
  tmux_height=50
  wait_rounds=200
  start approve "export LUMEDA_SHELL_CONFIG='$LUMEDA_SHELL_CONFIG' HOME='$HOME' TERM=xterm-256color COLORTERM=truecolor; '$LUMEDA_BIN' -p hello --mode ask"
  if wait_for approve "Approve (a), approve for pattern (p) or decline (d)?"; then
    keys approve a Enter
    wait_for approve "EXIT=0"
    screen approve | grep -qF "approval: person." || fail "console approval: $(screen approve)"
    screen approve | grep -qF " · approved" || fail "console approval: no report"
    tmux -L "$sock" capture-pane -e -p -t approve | grep -qF "$esc[" ||
      fail "console: the answer is not painted"
  fi
fi

# --- An error event.
serve demo-error || exit 1
ask "" -p hello
[[ $code -eq 1 ]] || fail "error event: exit $code"
has "$out" "The model is not available right now." || fail "error event: stdout '$out'"
[[ "$(tail -n1 "$work/err")" == "Home · Coder · auto · ↑120 ↓4 (0 cached)" ]] ||
  fail "error event: usage line '$(tail -n1 "$work/err")'"

# --- A stream that ends without an answer.
serve demo-unanswered || exit 1
ask "" -p hello
[[ $code -eq 1 ]] || fail "unanswered: exit $code"

# --- A server without the terminal door: one notice.
serve demo-nodoor || exit 1
ask "" -p hello
[[ $code -eq 0 ]] || fail "no door: exit $code; $err"
notice="This server has no terminal door (/api/terminal), so its agents cannot run commands here."
[[ "$(grep -cF "$notice" "$work/err")" -eq 1 ]] || fail "no door: notice not once: $err"

if ((failures)); then
  echo "$failures failure(s)"
  exit 1
fi
echo "print mode: all checks passed"
