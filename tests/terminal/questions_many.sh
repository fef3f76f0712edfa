#!/usr/bin/env bash
# An agent's open questions after an answer, with the real executable
# against the fake server in tmux (100x30, updates off): several choices
# typed as numbers on a dumb terminal and ticked in place, and an answer in
# one's own words; each answer wakes the chat, which is followed, and the
# questions are looked up again.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-questionsmany-$$"
chat_world
wait_rounds=400

# shellcheck source=../support/questions.sh
source "$(dirname "$0")/../support/questions.sh"

# --- Several choices on a dumb terminal: numbers, a word and one too many.
serve demo-question-many
signed_in many
start many env TERM=dumb "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
if ask_away many; then
  chat_id="$(grep -oE '^POST /api/chats/[^/]+/stream' "$log" | head -n1 | cut -d/ -f4)"
  wait_for many "Which colours?  · Coder asks"
  wait_for many "Numbers, separated by commas (Enter to leave it) › "
  type_paced many "3, 1, x, 9"
  keys many Enter
  wait_for many "✓ Answered: Blue, Red"
  grep -qF 'Answer {"id":"q-colour","options":["o3","o1"]}' "$log" ||
    fail "many: the answer: $(grep -F 'Answer {' "$log")"
  answered many
  leave_chat many
fi

# --- Several choices ticked in place: Red and Blue.
serve demo-question-many
signed_in tick
chat tick
if ask_away tick; then
  chat_id="$(grep -oE '^POST /api/chats/[^/]+/stream' "$log" | head -n1 | cut -d/ -f4)"
  wait_for tick "Space tick · Enter take · Esc leave"
  keys tick Space
  keys tick Down
  keys tick Down
  keys tick Space
  sleep 0.2
  keys tick Enter
  wait_for tick "✓ Answered: Red, Blue"
  grep -qF 'Answer {"id":"q-colour","options":["o1","o3"]}' "$log" ||
    fail "tick: the answer: $(grep -F 'Answer {' "$log")"
  answered tick
  leave_chat tick
fi

# --- In one's own words: the last entry, then the text.
serve demo-question-words
signed_in words
chat words
if ask_away words; then
  chat_id="$(grep -oE '^POST /api/chats/[^/]+/stream' "$log" | head -n1 | cut -d/ -f4)"
  wait_for words "  4. Answer in my own words"
  type_paced words "4"
  wait_for words "› your answer: "
  type_paced words "Purple"
  keys words Enter
  wait_for words '✓ Answered: "Purple"'
  grep -qF 'Answer {"id":"q-colour","text":"Purple"}' "$log" ||
    fail "words: the answer: $(grep -F 'Answer {' "$log")"
  answered words
  leave_chat words
fi

((failures == 0)) || exit 1
echo "questions_many: all checks passed"
