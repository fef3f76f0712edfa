# Sourced by the terminal tests of open questions (tests/terminal/questions*.sh)
# after tests/support/terminal.sh: the request trail of an answer, a message
# whose answer leaves a question open, and the check that an answer woke the
# chat and nothing more.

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
