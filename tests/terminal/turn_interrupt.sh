#!/usr/bin/env bash
# Interrupting an answer with the real executable against the fake server's
# held answers in tmux (100x30, escape-time 0, keys 20 ms apart, updates
# off): Ctrl+C once (the server is asked, the answer still ends), twice (the
# prompt at once, the answer's end never shown), the same with a lone Esc,
# an arrow with the slash rows offered, Ctrl+C before the chat exists, and a
# second Ctrl+C while the server holds the first one's request.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-interrupt-$$"
chat_world
wait_rounds=400

interrupts() { grep -cE '^POST /api/chats/[^/]+/interrupt$' "$log"; }
# count NAME TEXT: how often the screen and what scrolled off show TEXT.
count() { scrollback "$1" | grep -cF -- "$2"; }
# ask NAME TEXT: sends a message and waits for the held answer's first chunk.
ask() {
  local before
  before="$(count "$1" "Working on it.")"
  type_paced "$1" "$2"
  keys "$1" Enter
  for _ in $(seq "$wait_rounds"); do
    (($(count "$1" "Working on it.") > before)) && return 0
    sleep 0.05
  done
  fail "$1: no answer to '$2'"
  return 1
}
# Whether the line before and the line after the last TEXT are empty.
between_blanks() {
  scrollback "$1" | awk -v t="$2" '{ l[NR] = $0 } $0 == t { at = NR } END { exit !(at && l[at - 1] == "" && l[at + 1] == "") }'
}

# --- Once, then twice; with Ctrl+C and with a lone Esc.
serve turns-held
signed_in held
chat held
tmux -L "$sock" set -g escape-time 0
if wait_for held "Workspace Home · agent Coder"; then
  wait_for held "› "
  for key in C-c Escape; do
    : >"$log"
    ask held "once $key" || break
    keys held "$key"
    wait_for held "■ Interrupted"
    wait_for held "Interrupting… (Ctrl+C again to stop waiting)"
    between_blanks held "Interrupting… (Ctrl+C again to stop waiting)" ||
      fail "$key once: the warning is not between blank lines"
    # The server ends the answer 2 s after it was asked to.
    wait_for held "The last chunk."
    wait_gone held "■ Interrupted"
    [[ "$(interrupts)" == 1 ]] || fail "$key once: $(interrupts) interrupt requests"
    scrollback held | grep -qF "✗" && fail "$key once: an error line"

    before="$(count held "The last chunk.")"
    : >"$log"
    ask held "twice $key" || break
    keys held "$key"
    sleep 0.1
    keys held "$key"
    wait_for held "Stopped waiting for the answer."
    wait_gone held "Ctrl+O expand"
    # The answer's last chunk comes 2 s after the request; it is never shown.
    sleep 3
    [[ "$(count held "The last chunk.")" == "$before" ]] || fail "$key twice: the last chunk was shown"
    scrollback held | grep -qF "✗" && fail "$key twice: an error line"
    [[ "$(interrupts)" == 1 ]] || fail "$key twice: $(interrupts) interrupt requests"
  done

  # An arrow with the slash rows offered moves the selection and nothing else.
  : >"$log"
  if ask held "arrows"; then
    type_paced held "/u"
    wait_for held "› /usage "
    wait_for held "  /update "
    keys held Down
    wait_for held "› /update "
    # The arrow's bytes in one write, as a terminal sends them.
    keys held Up
    wait_for held "› /usage "
    sleep 0.5
    screen held | grep -qF "■ Interrupted" && fail "arrows: the arrow interrupted"
    [[ "$(interrupts)" == 0 ]] || fail "arrows: $(interrupts) interrupt requests"
    # Esc closes the rows; the next one interrupts.
    keys held Escape
    wait_gone held "  /update "
    sleep 0.3
    [[ "$(interrupts)" == 0 ]] || fail "arrows: Esc with rows interrupted"
    keys held Escape
    wait_for held "Interrupting… (Ctrl+C again to stop waiting)"
    stop_answer held
  fi
  leave_chat held
fi

# --- Ctrl+C while the chat is still being opened.
serve turns-held-start
signed_in start
chat start
if wait_for start "Workspace Home · agent Coder"; then
  wait_for start "› "
  type_paced start "go"
  keys start Enter
  wait_for start "Waiting for the model"
  keys start C-c
  wait_for start "Nothing is running."
  [[ "$(interrupts)" == 0 ]] || fail "start: $(interrupts) interrupt requests"
fi

# --- The server holds the interrupt request: a second Ctrl+C still gives
# the prompt back long before the request's answer.
serve turns-held-interrupt
signed_in slow
chat slow
if wait_for slow "Workspace Home · agent Coder"; then
  wait_for slow "› "
  if ask slow "go"; then
    keys slow C-c
    wait_for slow "Interrupting… (Ctrl+C again to stop waiting)"
    keys slow C-c
    # The request is held for 10 s; the prompt is back well before.
    wait_rounds=100 wait_for slow "Stopped waiting for the answer."
    wait_rounds=100 wait_gone slow "Ctrl+O expand"
    leave_chat slow
  fi
fi

((failures == 0)) || exit 1
echo "turn_interrupt: all checks passed"
