#!/usr/bin/env bash
# Keys while an agent answers, with the real executable against the fake
# server's held and slow answers in tmux (100x30, escape-time 0, keys 20 ms apart,
# updates off): text typed ahead, queued with Enter and sent as the next
# message, text left without Enter in the next prompt, the details key, and
# a line addressed to another agent.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-turnkeys-$$"
chat_world
wait_rounds=400

# --- Typing ahead: the typed line under the region, queued with Enter,
# sent as the next message when the answer ends; the details key meanwhile;
# text left without Enter fills the prompt once the work is over. The answer
# holds after its first chunk until it is interrupted, and ends 2 s later.
serve turns-held
signed_in ahead
chat ahead
tmux -L "$sock" set -g escape-time 0
if wait_for ahead "Workspace Home · agent Coder"; then
  wait_for ahead "› "
  type_paced ahead "hello"
  keys ahead Enter
  wait_for ahead "Working on it."
  type_paced ahead "second thought"
  wait_for ahead "› second thought"
  keys ahead Enter
  wait_for ahead "  queued · second thought · Ctrl+S sends now"
  wait_for ahead "type to queue a message for when this turn ends"
  keys ahead C-o
  wait_for ahead "Ctrl+O fold"
  keys ahead C-o
  wait_for ahead "Ctrl+O expand"
  type_paced ahead "left over"
  wait_for ahead "› left over"
  # The queued row loses its send-now hint while a line is typed.
  wait_for ahead "  queued · second thought"
  screen ahead | grep -qxF "  queued · second thought" || fail "ahead: the queued row while typing"
  # The first answer ends: the queued text is the next message, echoed as
  # the person's own below the answer.
  keys ahead C-c
  wait_for ahead "The last chunk."
  for _ in $(seq "$wait_rounds"); do [[ "$(streamed | wc -l)" -ge 2 ]] && break; sleep 0.05; done
  [[ "$(streamed | sed -n 2p)" == *'"text":"second thought"'* ]] ||
    fail "ahead: the second stream post: $(streamed | sed -n 2p)"
  wait_for ahead "› second thought"
  scrollback ahead | sed -n '/^The last chunk\./,$p' | grep -qxF "› second thought" ||
    fail "ahead: the queued message was not echoed after the answer"
  wait_gone ahead "  queued · second thought"
  # The typed text stays typed through the next answer and fills the prompt.
  wait_for ahead "› left over"
  stop_answer ahead
  wait_gone ahead "Ctrl+O expand"
  wait_for ahead "› left over"
  [[ "$(prompt_row ahead)" == "› left over" ]] || fail "ahead: the prompt reads '$(prompt_row ahead)'"
  sleep 0.5
  [[ "$(streamed | wc -l)" == 2 ]] || fail "ahead: $(streamed | wc -l) messages were sent"
  leave_chat ahead
fi

# --- Another agent addressed with "@": named alone it asks for a message and
# sends nothing; with a message, whatever its letter case, a side chat with
# that agent and no attachments.
serve turns-paced
signed_in side
chat side
if wait_for side "Workspace Home · agent Coder"; then
  wait_for side "› "
  type_paced side "@Scout"
  keys side Enter
  wait_for side "Say something to Scout: @Scout <message>"
  sleep 0.3
  grep -qE 'StartChat|/stream' "$log" && fail "side: '@Scout' alone sent something"
  type_paced side "@scout hi"
  keys side Enter
  wait_for side "@Scout"
  scrollback side | grep -qxF "@Scout" || fail "side: no '@Scout' line"
  wait_log "StartChat"
  grep -A1 '^POST /graphql' "$log" | grep -F StartChat | grep -qF '"agentId":"a2"' ||
    fail "side: the chat's start: $(grep -F StartChat "$log")"
  for _ in $(seq "$wait_rounds"); do [[ -n "$(streamed)" ]] && break; sleep 0.05; done
  [[ "$(streamed)" == '  {"text":"hi","attachmentIds":[],"voice":false}' ]] ||
    fail "side: the message: $(streamed)"
  wait_for side "Chunk 1."
  stop_answer side
  leave_chat side
fi

((failures == 0)) || exit 1
echo "turn_keys: all checks passed"
