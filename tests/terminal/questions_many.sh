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
servers=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fresh_home
wait_rounds=400

# The requests that answer and follow, in order: the Answer call, the
# follow of the chat, and the Questions lookups, one per line.
answer_trail() {
  grep -A1 -E '^(POST /graphql|GET /api/chats/)' "$log" |
    grep -E '^  (Questions|Answer) |^GET /api/chats/[^/]+/follow' | sed -E 's/^  //; s/ \{.*//'
}
# ask_away NAME: a message whose answer leaves the question open.
ask_away() {
  wait_for "$1" "Workspace Home · agent Coder" || return 1
  wait_for "$1" "› "
  type_paced "$1" "go"
  keys "$1" Enter
  wait_for "$1" "I have a question for you."
}
# answered NAME: the continuation the answer woke, then the prompt and
# nothing more.
answered() {
  wait_for "$1" "Thanks for the answer. Painting the door now."
  sleep 0.5
  wait_gone "$1" "Taking your answer"
  scrollback "$1" | grep -qF "Nothing is waiting for an answer." && fail "$1: the lookup after the follow spoke"
  [[ "$(scrollback "$1" | grep -cE '^Which colours?\?')" == 1 ]] || fail "$1: the question was asked again"
  scrollback "$1" | grep -qF "✗" && fail "$1: an error line"
  [[ "$(answer_trail | tr '\n' ' ')" == "Questions Answer GET /api/chats/$chat_id/follow Questions " ]] ||
    fail "$1: the requests: $(answer_trail | tr '\n' ' ')"
}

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
