#!/usr/bin/env bash
# Goals in the interactive chat, with the real executable against the fake
# server's goals world in tmux (100x30, updates off): a goal followed with
# its iteration in the live region and the status row, stopped by Esc,
# Ctrl+C and an arrow key (nothing of the arrow left in the next prompt,
# the terminal's modes as before), a reviewer picked in each of two
# workspaces, and a refused stop tried again.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-goals-$$"
chat_world
wait_rounds=400
export PS1='$ '

type_keys() { keys "$1" -l "$2"; }
# The modes of a window's terminal, as stty shows them.
modes() { stty -a -F "$(tmux -L "$sock" display-message -p -t "$1" '#{pane_tty}')"; }
# How many times the server was asked for one GraphQL operation.
asked() { grep -c "^  $2 " "$1"; }
# The last row of the screen that starts with the prompt.
prompt_row() { screen "$1" | grep -E "^›" | tail -n1; }

# begin NAME: a chat of its own on a server of its own.
declare -A logs
begin() {
  serve goals
  logs[$1]="$log"
  signed_in "$1"
  chat "$1" --workspace Home
}
# follow_and_stop NAME KEY...: a goal followed, then stopped with the keys.
follow_and_stop() {
  local name="$1"
  shift
  wait_for "$name" "Workspace Home" || return 1
  wait_for "$name" "› "
  sleep 0.5
  local before
  before="$(modes "$name")"
  type_keys "$name" "/goal fix the build until tests pass max 3"
  keys "$name" Enter
  wait_for "$name" "◆ Goal set: fix the build · until tests pass · at most 3 iterations"
  # The first iteration, counted from 1 while the server's count is 0.
  wait_for "$name" "Goal · iteration 1 of 3 · working"
  wait_for "$name" "Goal · iteration 1 of 3 · writing"
  wait_for "$name" "goal 0/3"
  keys "$name" "$@"
  wait_for "$name" "■ Goal stopped"
  wait_for "$name" "◆ Goal · iteration 1 of 3 · stopped - iteration 1: tests still red"
  wait_for "$name" "› "
  [[ "$(asked "${logs[$name]}" StopChatGoal)" == 1 ]] ||
    fail "$name: StopChatGoal asked $(asked "${logs[$name]}" StopChatGoal) times"
  sleep 0.5
  [[ "$(prompt_row "$name")" =~ ^›\ *$ ]] ||
    fail "$name: the next prompt holds '$(prompt_row "$name")'"
  [[ "$(modes "$name")" == "$before" ]] ||
    fail "$name: the terminal's modes changed: $(diff <(echo "$before") <(modes "$name"))"
  type_keys "$name" "/exit"
  keys "$name" Enter
  wait_for "$name" "EXIT=0"
}

# lab: a reviewer picked among Home's models, then one among Lab's after
# /workspace lab: each workspace's models are asked for once, and the
# reviewer sent is the one of the workspace the chat is in.
reviewers() {
  local name=lab log="${logs[lab]}"
  wait_for "$name" "Workspace Home" || return 1
  wait_for "$name" "› "
  sleep 0.5
  type_keys "$name" "/goal fix the build until tests pass max 3 reviewer 2"
  keys "$name" Enter
  wait_for "$name" "◆ Goal set: fix the build · until tests pass · at most 3 iterations · judged by Big Model"
  wait_for "$name" "Goal · iteration 1 of 3 · writing"
  keys "$name" Escape
  wait_for "$name" "◆ Goal · iteration 1 of 3 · stopped - iteration 1: tests still red"
  sleep 0.5
  type_keys "$name" "/workspace lab"
  keys "$name" Enter
  wait_for "$name" "Workspace Lab · a new conversation starts with your next message."
  type_keys "$name" "/goal a until b reviewer 1"
  keys "$name" Enter
  wait_for "$name" "◆ Goal set: a · until b · at most the server's default iterations · judged by Lab Judge"
  wait_for "$name" "Goal · iteration 1 of ∞ · writing"
  keys "$name" Escape
  wait_for "$name" "◆ Goal · iteration 1 of ∞ · stopped - iteration 1: tests still red"
  local models starts
  models="$(grep -o '^  Models .*' "$log")"
  [[ "$models" == $'  Models {"workspaceId":"w1"}\n  Models {"workspaceId":"w2"}' ]] ||
    fail "lab: the models were asked for as: $models"
  starts="$(grep -o '"reviewerModelId":"[^"]*"' "$log" | tr '\n' ' ')"
  [[ "$starts" == '"reviewerModelId":"m2" "reviewerModelId":"m7" ' ]] ||
    fail "lab: the goals were started with: $starts"
  sleep 0.5
  type_keys "$name" "/exit"
  keys "$name" Enter
  wait_for "$name" "EXIT=0"
}

# Four chats at once, each with a server of its own.
begin esc
begin ctrlc
begin arrow
begin lab
subshells=()
# Each in a subshell of its own, which leaves its failure count in a file.
for pair in esc:Escape ctrlc:C-c arrow:Up; do
  (
    follow_and_stop "${pair%%:*}" "${pair#*:}"
    echo "$failures" >"$work/${pair%%:*}.failures"
  ) &
  subshells+=($!)
done
(
  reviewers
  echo "$failures" >"$work/lab.failures"
) &
subshells+=($!)

# --- A refused stop: the region says why, the goal goes on, and the next
# key asks again.
serve goals-stop-refused
refused_log="$log"
signed_in refused
chat refused --workspace Home
if wait_for refused "Workspace Home"; then
  wait_for refused "› "
  type_keys refused "/goal a until b max 3"
  keys refused Enter
  wait_for refused "Goal · iteration 1 of 3 · writing"
  keys refused Escape
  wait_for refused "■ Could not stop the goal: The goal is between iterations; try again."
  keys refused Escape
  wait_for refused "■ Goal stopped"
  wait_for refused "◆ Goal · iteration 1 of 3 · stopped"
  [[ "$(asked "$refused_log" StopChatGoal)" == 2 ]] ||
    fail "refused: StopChatGoal asked $(asked "$refused_log" StopChatGoal) times"
  type_keys refused "/exit"
  keys refused Enter
  wait_for refused "EXIT=0"
fi

# Only the subshells: the fake servers run until the clean-up.
wait "${subshells[@]}"
for name in esc ctrlc arrow lab; do
  failures=$((failures + $(cat "$work/$name.failures" 2>/dev/null || echo 1)))
done
exit $((failures > 0))
