#!/usr/bin/env bash
# Send-now with the real executable against the fake server's slow answers
# in tmux (100x30, escape-time 0, keys 20 ms apart, updates off): the typed
# line posted into the running turn and waiting to be read until the agent
# reads it, the whole queue posted at once, and a refused post that stays
# queued for after the turn.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-sendnow-$$"
chat_world
wait_rounds=400

# --- Send-now: the typed line posted into the running turn, waiting to be
# read until the agent reads it; then two queued messages at once. The
# answers go on for 30 s; the test stops each.
serve turns-paced-long
signed_in now
chat now
tmux -L "$sock" set -g escape-time 0
if wait_for now "Workspace Home · agent Coder"; then
  wait_for now "› "
  type_paced now "go"
  keys now Enter
  wait_for now "Chunk 1."
  chat_id="$(grep -oE '^POST /api/chats/[^/]+/stream' "$log" | head -n1 | cut -d/ -f4)"
  type_paced now "look at b.txt"
  wait_for now "› look at b.txt"
  keys now C-s
  wait_for now "  sent now - the agent reads it at its next step"
  scrollback now | grep -B1 -F "  sent now - the agent reads it at its next step" | head -n1 |
    grep -qxF "› look at b.txt" || fail "now: the message was not shown above the note"
  wait_for now "Ctrl+O expand · 1 waiting to be read at its next step"
  wait_log "PostDuringTurn {\"id\":\"$chat_id\",\"text\":\"look at b.txt\"}"
  # The agent reads it (a "personRead" event): the count goes.
  wait_gone now "waiting to be read"
  [[ "$(screen now | grep -F '› ' | tail -n1)" == *"type to queue a message"* ]] ||
    fail "now: the typed line was not emptied"
  stop_answer now
  wait_gone now "Ctrl+O expand"

  # Two queued messages, sent together with nothing typed.
  type_paced now "go on"
  keys now Enter
  for _ in $(seq "$wait_rounds"); do [[ "$(streamed | wc -l)" -ge 2 ]] && break; sleep 0.05; done
  wait_for now "Ctrl+O expand"
  type_paced now "one"
  keys now Enter
  type_paced now "two"
  keys now Enter
  wait_for now "  queued · two · Ctrl+S sends now"
  screen now | grep -qxF "  queued · one" || fail "now: the first queued row lost"
  keys now C-s
  wait_for now "Ctrl+O expand · 2 waiting to be read at its next step"
  wait_gone now "  queued · "
  posts="$(grep -A1 '^POST /graphql' "$log" | grep -F PostDuringTurn | tail -n2 | tr '\n' '|')"
  [[ $posts == *'"text":"one"'*'"text":"two"'* ]] || fail "now: the queue's posts: $posts"
  # Ctrl+C twice stops this answer too.
  keys now C-c
  sleep 0.1
  keys now C-c
  wait_gone now "Ctrl+O expand"
  sleep 0.5
  [[ "$(streamed | wc -l)" == 2 ]] || fail "now: messages sent now were sent again: $(streamed)"
  leave_chat now
fi

# --- A refused send-now: the warning, and the text queued for after the turn.
serve turns-refusing
signed_in refused
chat refused
if wait_for refused "Workspace Home · agent Coder"; then
  wait_for refused "› "
  type_paced refused "go"
  keys refused Enter
  wait_for refused "Chunk 1."
  type_paced refused "look at b.txt"
  keys refused C-s
  wait_for refused " It stays queued for when the turn ends."
  screen refused | grep -F "Not sent now: " | grep -qF "This chat takes no messages while it works." ||
    fail "refused: the reason is not in the warning"
  wait_for refused "  queued · look at b.txt · Ctrl+S sends now"
  [[ "$(screen refused | grep -F '  queued · ' | tail -n1)" == "  queued · look at b.txt · Ctrl+S sends now" ]] ||
    fail "refused: the text is not the last queued row"
  # Sent as the next message once the answer has ended.
  for _ in $(seq "$wait_rounds"); do [[ "$(streamed | wc -l)" -ge 2 ]] && break; sleep 0.05; done
  [[ "$(streamed | sed -n 2p)" == *'"text":"look at b.txt"'* ]] ||
    fail "refused: the next message: $(streamed | sed -n 2p)"
  wait_for refused "Ctrl+O expand"
  stop_answer refused
  leave_chat refused
fi

((failures == 0)) || exit 1
echo "send_now: all checks passed"
