#!/usr/bin/env bash
# An agent's open questions after an answer, with the real executable
# against the fake server in tmux (100x30, updates off): one choice by
# number in place, the woken chat followed and the questions looked up
# again; the same on a dumb terminal. (Several choices and one's own words:
# questions_many.sh.)
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-questions-$$"
chat_world
wait_rounds=400

# shellcheck source=../support/questions.sh
source "$(dirname "$0")/../support/questions.sh"

# --- One choice, by number, in place: the chooser lists the options (Green
# with its description), "2" answers Green, the woken chat is followed
# under "Taking your answer" and the questions are looked up again.
serve demo-question
signed_in single
chat single
tmux -L "$sock" pipe-pane -t single -o "cat >>'$work/single.out'"
if ask_away single; then
  chat_id="$(grep -oE '^POST /api/chats/[^/]+/stream' "$log" | head -n1 | cut -d/ -f4)"
  wait_for single "Which colour?  · Coder asks"
  wait_for single "  • door.txt"
  wait_for single "Answer  ↑↓ choose · Enter take · Esc leave"
  wait_for single "› 1. Red"
  wait_for single "  2. Green - like the door"
  wait_for single "  3. Blue"
  type_paced single "2"
  wait_for single "✓ Answered: Green"
  grep -qF 'Answer {"id":"q-colour","option":"o2"}' "$log" || fail "single: the answer: $(grep -F 'Answer {' "$log")"
  answered single
  grep -qF "Taking your answer" "$work/single.out" || fail "single: the region never read 'Taking your answer'"
  [[ "$(prompt_row single)" == "›" ]] || fail "single: the prompt reads '$(prompt_row single)'"
  leave_chat single
fi

# --- The same on a dumb terminal: a numbered list and a typed number.
serve demo-question
signed_in dumb
start dumb env TERM=dumb "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
if ask_away dumb; then
  chat_id="$(grep -oE '^POST /api/chats/[^/]+/stream' "$log" | head -n1 | cut -d/ -f4)"
  wait_for dumb "  2. Green - like the door"
  screen dumb | grep -qxF "  1. Red" || fail "dumb: no numbered Red"
  screen dumb | grep -qxF "  3. Blue" || fail "dumb: no numbered Blue"
  wait_for dumb "Number (Enter to cancel) › "
  type_paced dumb "2"
  keys dumb Enter
  wait_for dumb "✓ Answered: Green"
  grep -qF 'Answer {"id":"q-colour","option":"o2"}' "$log" || fail "dumb: the answer: $(grep -F 'Answer {' "$log")"
  answered dumb
  leave_chat dumb
fi

((failures == 0)) || exit 1
echo "questions: all checks passed"
