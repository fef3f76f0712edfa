#!/usr/bin/env bash
# The conversation as a person scrolls back through it: whatever comes and
# goes under it (the slash list closed by Esc, Enter and Ctrl+C, the sessions
# list, a draft of three rows dropped, the approval box, a question, a goal
# round, the live region of a turn), the whole scrollback holds the lines the
# session printed, in order, each once, with no run of blank rows, and after
# /exit or Ctrl+D no prompt row is left. Each way in is a row of one table; one check
# reads every window's scrollback.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-scrollback-$$"
chat_world
wait_rounds=400
printf 'set -g remain-on-exit on\nset -g history-limit 20000\n' >"$work/tmux.conf"

# The fake server's lines, as its "screen" and "demo-question" scenarios
# script them: the tour's markdown, the paragraph, the goal's verdict and
# the question's continuation.
PARAGRAPH="Paragraph start: the lighthouse keeper climbed the stairs every evening, counted one hundred \
and twelve steps, wound the clockwork that turned the lamp, wiped the salt from the great lens with a \
soft cloth, wrote the weather into the log in a small careful hand, and only then sat down by the \
window to watch the ships pass. Paragraph end."
DRAFT="a draft of three rows"

# line NAME TEXT: typed at the prompt and sent.
line() {
  type_paced "$1" "$2"
  keys "$1" Enter
}
# idle NAME: the prompt is back after a turn (the turn's row offering to
# queue a message is gone) and has settled at the foot.
idle() {
  wait_for "$1" "/help · "
  wait_gone "$1" "type to queue"
  sleep 2
}
# slash_list NAME: the slash list shows under the prompt.
slash_list() { wait_for "$1" "/help"; }

# The ways in, one function each; every one ends at /exit.
world_day() {
  local name="$1"
  wait_for "$name" "Workspace Home · agent Coder" || return 1
  idle "$name"
  # A turn with thinking, a tool, a command approved in its box, code and a table.
  line "$name" "show me a tour"
  wait_for "$name" "Approve (a)"
  keys "$name" Enter
  wait_seen "$name" "More at the Lumeda site."
  idle "$name"
  line "$name" "Tell me a paragraph."
  wait_seen "$name" "Paragraph end."
  idle "$name"
  # The slash list closed by Esc, by Ctrl+C (and shown again after it), by Enter.
  type_paced "$name" "/"
  wait_for "$name" "Esc closes"
  keys "$name" Escape
  wait_gone "$name" "Esc closes"
  keys "$name" C-u
  type_paced "$name" "/"
  wait_for "$name" "Esc closes"
  keys "$name" C-c
  wait_gone "$name" "Esc closes"
  type_paced "$name" "/"
  wait_for "$name" "Esc closes" || fail "$name: no slash list after Ctrl+C"
  type_paced "$name" "version"
  wait_for "$name" "Esc closes"
  keys "$name" Enter
  idle "$name"
  # The sessions list, three times, each left with Esc.
  for _ in 1 2 3; do
    keys "$name" C-t
    wait_for "$name" "↑↓ choose"
    keys "$name" Escape
    wait_gone "$name" "↑↓ choose"
  done
  # A draft of three rows dropped with Ctrl+C.
  type_paced "$name" "$DRAFT, one\\"
  keys "$name" Enter
  type_paced "$name" "two\\"
  keys "$name" Enter
  type_paced "$name" "three"
  wait_for "$name" "three"
  keys "$name" C-c
  wait_gone "$name" "three"
  # A goal round with text typed during it.
  line "$name" "/goal fix the build until tests pass max 3"
  wait_for "$name" "Esc or Ctrl+C stops the goal"
  screen "$name" | grep -qF "type to queue" && fail "$name: the goal's rows offer typing"
  type_paced "$name" "typed during the goal"
  wait_seen "$name" "◆ Goal · iteration 2 of 3 · met"
  idle "$name"
  keys "$name" C-u
  line "$name" "/exit"
  wait_for "$name" "EXIT=0"
}
world_lines=(
  "› show me a tour"
  "Approved"
  "A quick tour"
  "The command said:"
  "A little code:"
  "def greet(name):"
  "│ Thinking │ on the server"
  "More at the Lumeda site."
  "› Tell me a paragraph."
  "› /version"
  "◆ Goal set: fix the build"
  "◆ Goal · iteration 2 of 3 · met"
  "› /exit"
)

question_day() {
  local name="$1"
  wait_for "$name" "Workspace Home · agent Coder" || return 1
  idle "$name"
  line "$name" "go"
  wait_for "$name" "Answer  ↑↓ choose"
  type_paced "$name" "2"
  wait_for "$name" "Thanks for the answer. Painting the door now."
  idle "$name"
  # This one leaves with Ctrl+D.
  keys "$name" C-u
  keys "$name" C-d
  wait_for "$name" "EXIT=0"
}
question_lines=(
  "› go"
  "I have a question for you."
  "Which colour?"
  "✓ Answered: Green"
  "Thanks for the answer. Painting the door now."
)

# One row per way in: window name, scenario, width, height, the way, the
# name of its expected lines.
ways=(
  "world100 screen 100 30 world_day world_lines"
  "world60 screen 60 20 world_day world_lines"
  "question100 demo-question 100 30 question_day question_lines"
)

# check NAME LINES-ARRAY: the whole scrollback, wrapped rows joined.
check() {
  local name="$1"
  local -n want="$2"
  local all="$work/$name.all"
  tmux -L "$sock" capture-pane -p -J -S - -t "$name" | sed 's/ *$//' >"$all"
  # From the first message on; start-up's blank rows before and after the
  # welcome block are its own.
  local from
  from="$(grep -nE '^› ' "$all" | head -n1 | cut -d: -f1)"
  [[ -n $from ]] || { fail "$name: no message in the scrollback"; cat "$all"; return; }
  local talk="$work/$name.talk"
  tail -n +"$from" "$all" | sed '/^EXIT=/,$d' >"$talk"
  # The lines, in order, each once.
  local at=0 text n where
  for text in "${want[@]}"; do
    n="$(grep -cF -- "$text" "$talk")"
    [[ $n == 1 ]] || fail "$name: '$text' shows $n times"
    where="$(grep -nF -- "$text" "$talk" | head -n1 | cut -d: -f1)"
    [[ -n $where ]] && { ((where > at)) || fail "$name: '$text' out of order"; at="$where"; }
  done
  # No run of blank rows.
  awk 'BEGIN { b = 0 } /^$/ { if (++b == 2) { print NR; exit } next } { b = 0 }' "$talk" |
    grep -q . && fail "$name: a run of blank rows at line $(awk 'BEGIN{b=0} /^$/{if(++b==2){print NR; exit} next} {b=0}' "$talk") of the conversation"
  # No prompt left behind: no rule row, no empty "›" row, nothing of the dropped draft.
  grep -qE '^─+$' "$talk" && fail "$name: a rule row is left"
  grep -qE '^›$' "$talk" && fail "$name: an empty prompt row is left"
  grep -qF -- "$DRAFT" "$talk" && fail "$name: the dropped draft is still shown"
  grep -qF -- "typed during the goal" "$talk" && fail "$name: the keys typed during the goal show"
  # The paragraph reads whole, word for word.
  if [[ $2 == world_lines ]]; then
    tr -s ' \n' '  ' <"$talk" | grep -qF -- "$PARAGRAPH" || fail "$name: the paragraph is not whole"
  fi
  # What follows the session starts right under its last line (a blank
  # line the session printed last may stand between).
  local last="${want[${#want[@]}-1]}"
  sed '/^$/d' "$talk" | tail -n1 | grep -qF -- "$last" || fail "$name: rows left after '$last'"
  (($(tail -n 2 "$talk" | grep -c '^$') <= 1)) || fail "$name: blank rows before the shell"
  ((failures == 0)) || { echo "--- $name:"; cat "$all"; }
}

for way in "${ways[@]}"; do
  read -r name scenario width height run lines <<<"$way"
  serve "$scenario"
  signed_in "$name"
  # The tour's command asks first, so its approval box shows.
  python3 - "$cfg" <<'EOF' || fail "$name: the configuration could not be changed"
import json, sys
c = json.load(open(sys.argv[1]))
c.setdefault("commands", {}).setdefault("ask", []).append("\\buname\\b")
json.dump(c, open(sys.argv[1], "w"))
EOF
  tmux_width="$width"
  tmux_height="$height"
  chat "$name" --workspace Home
  "$run" "$name" && check "$name" "$lines"
done

((failures == 0)) || exit 1
echo "screen_scrollback: all checks passed"
