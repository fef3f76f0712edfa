#!/usr/bin/env bash
# A followed session beside a running turn and a failing server, with the
# real executable in tmux (100x30, updates off): the sessions key during a
# turn against the fake server's "sessions" world, and a view that stays
# open and keeps asking while every session query fails ("sessions-down").
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-sessions-turn-$$"
chat_world
wait_rounds=300

# shell NAME: the chat in its own window, signed in anew, at its first prompt.
shell() {
  signed_in "$1"
  chat "$1"
  wait_for "$1" "Workspace Home" && wait_for "$1" "› "
}
# gone NAME TEXT: the screen does not show TEXT.
gone() { screen "$1" | grep -qF -- "$2" && fail "$1: still shows '$2'"; return 0; }

serve sessions

# --- The sessions key during a turn: the turn goes on out of sight and its
# lines are there when the main chat is back.
if shell turn; then
  run_line turn "hello" "Three helpers are on it."
  keys turn -l "more, slowly"
  keys turn Enter
  wait_for turn "Step 1."
  keys turn C-t
  wait_for turn "Sessions of this chat"
  keys turn Down
  keys turn Enter
  wait_for turn "Runner · asked · Run the test suite"
  wait_for turn "✓ read: Please run the test suite."
  sleep 2
  gone turn "Step "
  keys turn C-t
  wait_for turn "Sessions of this chat"
  keys turn Enter
  wait_for turn "Step 1."
  wait_seen turn "Three helpers are on it." 2
  gone turn "Please run the test suite."
fi

# --- The session queries fail once a log was asked for: the view stays.
tmux -L "$sock" kill-session -t turn 2>/dev/null
serve sessions-down
if shell down; then
  run_line down "hello" "Three helpers are on it."
  keys down C-t
  wait_for down "Sessions of this chat"
  keys down Down
  keys down Enter
  wait_for down "Runner · asked · Run the test suite"
  first="$(queries | grep -c '^Events ')"
  sleep 5
  n="$(queries | grep -c '^Events ')"
  ((n >= first + 2)) || fail "down: the follower stopped asking ($first, then $n)"
  wait_for down "(followed)"
  gone down "Please run the test suite."
fi

((failures == 0)) || exit 1
echo "sessions_turn: all checks passed"
