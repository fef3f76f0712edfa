#!/usr/bin/env bash
# The README's first walk through the demo, step by step, as a new user does
# it: `bash scripts/run.sh` in tmux (160x80) on the build the tests use, and
# each step's keys and the text the README says it shows, in the README's
# order (one table). Also: Ctrl+C during the long story ends the turn within
# a few seconds, before the story's end; /review finds the repository the
# run command made; /quit leaves the script with 0. A browser opener that
# only notes the address stands in for the browser.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_BUILD_DIR:?LUMEDA_BUILD_DIR names the build folder run.sh uses}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
sock="lumeda-walk-$$"
chat_world
tmux_width=160
tmux_height=80
wait_rounds=400
export LC_ALL=C.UTF-8
stub_opener

# The walk: step | action | check | text.
#   action: "line TEXT" types TEXT at an empty prompt and Enter; "keys K..."
#   sends tmux keys; "type TEXT" types TEXT; "-" does nothing.
#   check: "seen" waits until TEXT was shown once more than before the
#   action (scrollback included); "exact" the same for a whole line equal to
#   TEXT; "screen" until the screen shows TEXT; "gone" until it no longer
#   does; "idle" until the turn is over (TEXT unused).
walk=(
  "1 | line Show me around | seen | ▸ Thought for 1.4s"
  "1 | - | seen | ✓ read_file"
  "1 | - | seen | ✓ run_command"
  "1 | - | seen | hello from the demo"
  "1 | - | idle | "
  "2 | keys C-o | screen | ▾ Thought for 1.4s"
  "2 | keys C-o | gone | ▾ Thought for 1.4s"
  "2 | line /thinking | screen | The last turn, in full"
  "2 | keys Escape | gone | The last turn, in full"
  "2 | line /thinking | screen | The last turn, in full"
  "2 | type q | gone | The last turn, in full"
  "2 | line /thinking expanded | seen | Thinking is now expanded once it ends."
  "3 | line /open 1 | seen | Opened https://lumeda.example/docs"
  "3 | line /usage | seen | 12400 tokens"
  "4 | keys BTab | - | "
  "4 | line Show me around | screen | Approve (a)     Approve for pattern (p)     Decline (d)"
  "4 | type a | gone | Approve (a)     Approve for pattern (p)     Decline (d)"
  "4 | - | idle | "
  "4 | keys BTab BTab | - | "
  "4 | line /rules | seen | Local command rules"
  "5 | line @Scout what do you know? | exact | @Scout"
  "5 | - | idle | "
  "5 | line /agent Scout | seen | Agent Scout"
  "5 | line /resume | screen | Plans"
  "5 | keys Enter | seen | Continuing Plans"
  "5 | line /workspace Work | seen | Workspace Work · a new conversation starts with your next message."
  "5 | line /workspace Home | seen | Workspace Home · a new conversation starts with your next message."
  "5 | line /skill | screen | /review"
  "5 | keys Escape | - | "
  "6 | - | screen | update to 99.0.0 · /update"
  "6 | line /update | seen | The download is not signed by Lumeda's release key, so it was not installed."
  "7 | line Tell me a long story. | seen | Once upon a time"
  "7 | type and then? | - | "
  "7 | keys C-s | seen | sent now - the agent reads it at its next step"
  "7 | keys C-c | seen | Interrupting… (Ctrl+C again to stop waiting)"
  "7 | - | idle | "
  "7 | keys C-t | screen | Sessions of this chat"
  "7 | keys Escape | gone | Sessions of this chat"
  "8 | line /review | seen | Reviewing the uncommitted changes in "
  "8 | - | seen | stats.py:6 mean() of an empty list divides by zero"
  "8 | - | idle | "
  "8 | line /goal fix the build until tests pass max 3 | seen | ◆ Goal set: fix the build · until tests pass · at most 3 iterations"
  "8 | - | seen | ◆ Goal · iteration 2 of 3 · met"
  "9 | line /voice | seen | › Please list the files in this folder."
  "9 | - | seen | Here are the files in this folder."
  "9 | - | screen | Listening"
  "9 | keys Escape | seen | Voice mode is off."
  "10 | line /help | seen | Commands"
  "10 | line /quit | screen | EXIT=0"
)

exact_count() { seen "$1" | sed 's/ *$//' | grep -cxF -- "$2"; }
wait_exact() {
  for _ in $(seq "$wait_rounds"); do
    (($(exact_count "$1" "$2") > $3)) && return 0
    sleep 0.05
  done
  fail "$1: never showed the line '$2' once more"
  return 1
}
# The turn is over once its typing hint has gone for a moment.
idle() {
  wait_gone walk "type to queue a message for when this turn ends" || return 1
  sleep 0.3
}
trim() { sed 's/^ *//; s/ *$//' <<<"$1"; }

start walk "cd '$source_dir' && env -u LUMEDA_SHELL_UPDATES PATH='$work/bin:$PATH' \
  LUMEDA_BUILD_DIR='$LUMEDA_BUILD_DIR' bash scripts/run.sh"
wait_for walk "Workspace Home · agent Coder · mode auto" || exit 1
wait_for walk "› " || exit 1

field() { IFS='|' read -r -a parts <<<"${walk[$1]}"; trim "${parts[$2]}"; }
declare -A before lines_before
for ((i = 0; i < ${#walk[@]}; i++)); do
  step="$(field "$i" 0)" action="$(field "$i" 1)" check="$(field "$i" 2)" text="$(field "$i" 3)"
  # What the rows checked after an action count from: what was there before it.
  if [[ $action != - ]]; then
    before=() lines_before=()
    j=$i
    while ((j == i)) || [[ $j -lt ${#walk[@]} && "$(field "$j" 1)" == - ]]; do
      t="$(field "$j" 3)"
      if [[ -n $t ]]; then
        before[$t]="$(seen_count walk "$t")"
        lines_before[$t]="$(exact_count walk "$t")"
      fi
      j=$((j + 1))
    done
  fi
  case "$action" in
    -) ;;
    "line "*)
      keys walk C-u
      keys walk -l "${action#line }"
      keys walk Enter
      ;;
    "type "*) keys walk -l "${action#type }" ;;
    "keys "*)
      # shellcheck disable=SC2086 # one tmux key name a word
      keys walk ${action#keys }
      ;;
  esac
  ok=0
  case "$check" in
    seen) wait_seen walk "$text" $((${before[$text]:-0} + 1)) && ok=1 ;;
    exact) wait_exact walk "$text" "${lines_before[$text]:-0}" && ok=1 ;;
    screen) wait_for walk "$text" && ok=1 ;;
    gone) wait_gone walk "$text" && ok=1 ;;
    idle) idle && ok=1 ;;
    -) sleep 0.5; ok=1 ;;
  esac
  ((ok)) || { echo "demo_walk: step $step ($action) failed"; break; }
  if [[ $action == "keys C-c" ]]; then
    # The world stops the story at the interrupt: the turn ends well before
    # the story would have (about 9 s later).
    wait_rounds=100 idle || fail "step 7: the turn went on after Ctrl+C"
    seen walk | grep -qF "The end of the story." && fail "step 7: the story ran to its end"
  fi
done

# What the steps showed beside their quoted texts.
opened_lines | grep -qxF "https://lumeda.example/docs" || fail "step 3: the opener got '$(opened_lines)'"
seen walk | grep -qE "^Reviewing the uncommitted changes in /.*/stats: 1 file, " ||
  fail "step 8: $(seen walk | grep -F Reviewing)"

if ((failures)); then
  echo "--- the last screens"
  seen walk | tail -n 60
fi
((failures == 0)) && echo "demo_walk: ok"
exit $((failures > 0))
