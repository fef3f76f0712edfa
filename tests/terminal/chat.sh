#!/usr/bin/env bash
# The interactive chat with the real executable against the fake server's
# demo world, in tmux (100x30, updates off): a whole session from start to
# /exit and to Ctrl+D, then Ctrl+C and the interrupt signal at the prompt, an
# unknown command, an empty line, a resize with text typed, and the
# terminate signal; the terminal is put back each time.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-chat-$$"
chat_world
wait_rounds=300

type_keys() { keys "$1" -l "$2"; }
# wait_for_seen NAME TEXT: as wait_for, over the scrolled-off rows too.
wait_for_seen() {
  for _ in $(seq "$wait_rounds"); do
    tmux -L "$sock" capture-pane -p -S -500 -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  fail "$1: never showed '$2'"
}
serve demo

# --- A whole session: the start, a message, /exit.
for leave in exit ctrl-d; do
  signed_in "whole-$leave"
  history="$work/whole-$leave/lumeda-shell.history"
  : >"$log"
  start "whole-$leave" "env LUMEDA_SHELL_CONFIG='$cfg' '$LUMEDA_BIN'; echo EXIT=\$?; exec env PS1=\"$ \" bash --norc --noprofile -i"
  wait_for "whole-$leave" "Workspace Home · agent Coder · mode auto" || continue
  wait_for "whole-$leave" "› "
  # The status area holds the last four rows.
  [[ -n "$(row "whole-$leave" 30)$(row "whole-$leave" 27)" ]] || fail "$leave: the status rows are empty"
  type_keys "whole-$leave" "hello"
  keys "whole-$leave" Enter
  wait_for_seen "whole-$leave" "› hello"
  wait_for_seen "whole-$leave" "A quick tour"
  wait_for_seen "whole-$leave" "hello from the demo"
  wait_for "whole-$leave" "More at the Lumeda site."
  sleep 1
  # The prompt is back at the foot, above the status area.
  screen "whole-$leave" | sed -n '22,26p' | grep -q "›" || fail "$leave: no prompt at the foot"
  if [[ $leave == exit ]]; then
    type_keys "whole-$leave" "/exit"
    keys "whole-$leave" Enter
  else
    keys "whole-$leave" C-d
  fi
  wait_for "whole-$leave" "EXIT=0" || continue
  restored "whole-$leave"
  if [[ $leave == exit ]]; then
    [[ "$(tail -n2 "$history" | tr '\n' '|')" == "hello|/exit|" ]] || fail "exit: history ends '$(tail -n2 "$history")'"
  else
    [[ "$(tail -n1 "$history")" == "hello" ]] || fail "ctrl-d: history ends '$(tail -n1 "$history")'"
  fi
  n="$(grep -A1 -E '^POST /api/chats/[^ ]+/stream' "$log" | grep -c '"text":"hello"')"
  [[ $n == 1 ]] || fail "$leave: $n stream posts with the text hello"
done

# --- At the prompt: Ctrl+C, an unknown command, an empty line, a resize,
# the interrupt and terminate signals.
signed_in prompt
: >"$log"
start prompt "env LUMEDA_SHELL_CONFIG='$cfg' '$LUMEDA_BIN'; echo EXIT=\$?; exec env PS1=\"$ \" bash --norc --noprofile -i"
if wait_for prompt "Workspace Home · agent Coder"; then
  wait_for prompt "› "
  keys prompt C-c
  wait_for prompt "(Ctrl+D or /quit to leave)"
  type_keys prompt "abc"
  wait_for prompt "› abc"
  keys prompt C-c
  sleep 0.5
  [[ "$(screen prompt | grep -c 'Ctrl+D or /quit to leave')" == 1 ]] || fail "Ctrl+C with text gave the hint"
  screen prompt | grep -qF "› abc" && fail "Ctrl+C left the text"
  type_keys prompt "/halp"
  keys prompt Enter
  wait_for prompt "Unknown command /halp. Did you mean /help? /help lists them; nothing was sent."
  grep -q "/stream" "$log" && fail "/halp sent something"
  before="$(screen prompt)"
  keys prompt Enter
  sleep 0.5
  [[ "$(screen prompt)" == "$before" ]] || fail "an empty line changed the screen"
  type_keys prompt "half"
  wait_for prompt "› half"
  tmux -L "$sock" resize-window -t prompt -x 80 -y 24
  sleep 1
  wait_for prompt "› half"
  [[ -n "$(row prompt 24)" ]] || fail "resize: nothing on the last row"
  screen prompt | sed -n '25,30p' | grep -q . && fail "resize: rows below 24"
  keys prompt C-u
  pid="$(shell_pid prompt)"
  if [[ -n $pid ]]; then
    kill -INT "$pid"
    sleep 0.5
    [[ "$(screen prompt | grep -c 'Ctrl+D or /quit to leave')" -ge 1 ]] || fail "kill -INT was no Ctrl+C"
    screen prompt | grep -q "EXIT=" && fail "kill -INT ended the Shell"
    kill -TERM "$pid"
    wait_for prompt "EXIT=143"
    restored prompt
  else
    fail "no process for the Shell"
  fi
fi

((failures == 0)) || exit 1
echo "chat: all checks passed"
