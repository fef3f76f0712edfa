#!/usr/bin/env bash
# The links of an answer and the web pages with the real executable against
# the fake server's "commands" world, in tmux (100x30, updates off), with a
# stub xdg-open on the search path that notes every address it is asked to
# open: commands typed while the answer runs (run at once or queued), /open
# during and after it, the three web pages, the mode told to the server and a
# refused switch; and the pages and /open on a system without an opener.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-links-$$"
chat_world
wait_rounds=300

stub_opener
STATUS_PLAN=" Coder · plan ·"
MEANING_AUTO="local commands run unless a rule, sudo or the agent's own caution says to ask"

serve commands

# --- The links and pages of an answer, commands typed while it runs, and the
# mode told to the server.
signed_in links
start links env "PATH='$work/bin:$PATH'" "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
if wait_for links "Workspace Home · agent Coder · mode auto" && wait_for links "› "; then
  : >"$log"
  rm -f "$opened"
  keys links -l "links, hold"
  keys links Enter
  # While the answer runs (it waits before its last line): /theme is
  # queued, /open offers the links so far and /mode runs at once, telling
  # the chat.
  wait_for links "A file here: x"
  keys links -l "/theme"
  keys links Enter
  wait_for links "queued · /theme"
  run_line links "/open" "/open <n> opens one."
  seen links | grep -qF "  1. docs https://example.test/docs" || fail "links: /open during the answer"
  run_line links "/mode plan" "Mode plan - the agent only looks and puts a plan to you; local commands are asked about"
  wait_for links "$STATUS_PLAN"
  wait_query 'SetChatMode {"id":"'
  queries | grep -F "SetChatMode" | tail -n1 | grep -qF '"mode":"PLAN"' || fail "links: $(queries | grep -F SetChatMode)"
  seen links | grep -qF "Lumeda's own colours, all of them" && fail "links: /theme ran during the answer"
  seen links | grep -qF "That is all." && fail "links: the answer ended before it was let go"
  curl -s -X POST "$url/fake/release-answer" >/dev/null || fail "the control route did not answer"
  wait_for links "That is all."
  wait_for links "Lumeda's own colours, all of them"
  # Run at once: printed before the end of the answer; queued: after it.
  first_line() { seen links | grep -nF -- "$1" | head -n1 | cut -d: -f1; }
  end="$(first_line "That is all.")"
  for early in "/open <n> opens one." "Mode plan - the agent"; do
    (($(first_line "$early") < end)) || fail "links: '$early' waited for the end of the answer"
  done
  (($(first_line "Lumeda's own colours, all of them") > end)) || fail "links: /theme ran during the answer"
  keys links Escape
  wait_for links "$STATUS_PLAN"
  sleep 0.3

  chat="$(grep -oE '^POST /api/chats/[^/ ]+/stream' "$log" | head -n1 | cut -d/ -f4)"
  [[ -n $chat ]] || fail "links: no chat was streamed"
  run_line links "/open" "/open <n> opens one."
  seen links | awk '/^› \/open *$/ { out = ""; on = 1; next } on && NF { out = out $0 "\n" } END { printf "%s", out }' |
    head -n 5 >"$work/listed"
  printf '%s\n' "  1. docs https://example.test/docs" "  2. https://example.test/a" \
    "  3. run javascript:alert" "  4. x $url/files/x" "/open <n> opens one." >"$work/want"
  diff "$work/want" "$work/listed" >/dev/null || fail "links: /open listed: $(cat "$work/listed")"
  [[ -e $opened ]] && fail "links: listing opened something: $(opened_lines)"
  run_line links "/open 1" "Opened https://example.test/docs"
  wait_opened "https://example.test/docs"
  run_line links "/open 9" "There is no link 9; the last answer had 4."
  run_line links "/open 0" "There is no link 0; the last answer had 4."
  before="$(opened_lines)"
  run_line links "/open 3" ". The address: javascript:alert"
  seen links | grep -F ". The address: javascript:alert" | tail -n1 | grep -qE '^Could not open it: [^.].*[^.]\. The address: javascript:alert$' ||
    fail "links: the refusal reads: $(seen links | grep -F '. The address: javascript' | tail -n1)"
  sleep 0.3
  [[ "$(opened_lines)" == "$before" ]] || fail "links: the script address reached the opener"
  # Text that is no number lists them, as no argument does.
  run_line links "/open docs" "/open <n> opens one."

  run_line links "/lmda-web-chat" "Opened this chat in the browser: $url/chat/$chat"
  wait_opened "$url/chat/$chat"
  run_line links "/lmda-web-session" "Opened this conversation's session log in the browser: $url/workspace/w1/sessions/s-commands"
  wait_opened "$url/workspace/w1/sessions/s-commands"
  run_line links "/lmda-web-agent-settings" "Opened Coder's settings in the browser: $url/workspace/w1/agents/a1/settings"
  wait_opened "$url/workspace/w1/agents/a1/settings"

  # Back to auto: the chat is told DEFAULT. Then the server refuses: the
  # refusal is said and the mode shown stays the one chosen.
  : >"$log"
  run_line links "/mode auto" "Mode auto - $MEANING_AUTO"
  wait_query 'SetChatMode {"id":"'"$chat"'","mode":"DEFAULT"}'
  curl -s -X POST "$url/fake/refuse-modes" >/dev/null || fail "the control route did not answer"
  run_line links "/mode plan" "Could not switch the chat's mode: This chat's mode is locked by its workspace."
  wait_for links "$STATUS_PLAN"
  wait_setting mode '"plan"'
  keys links -l "/exit"
  keys links Enter
  wait_for links "EXIT=0"
fi

# --- No opener on the search path: the page's address is still shown, and
# /open says why it could not.
signed_in bare
mkdir -p "$work/nothing"
start bare env "PATH='$work/nothing'" "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
if wait_for bare "Workspace Home · agent Coder · mode auto" && wait_for bare "› "; then
  : >"$log"
  run_line bare "hello" "That is all."
  chat="$(grep -oE '^POST /api/chats/[^/ ]+/stream' "$log" | head -n1 | cut -d/ -f4)"
  run_line bare "/lmda-web-chat" "Open this chat in the browser: $url/chat/$chat"
  seen bare | grep -qF "Opened this chat" && fail "bare: said it opened the chat"
  run_line bare "/open 1" "Could not open it: "
  seen bare | grep -F "Could not open it: " | tail -n1 | grep -qE '[^.]\. The address: https://example\.test/docs$' ||
    fail "bare: /open 1 reads: $(seen bare | grep -F 'Could not open it' | tail -n1)"
fi

((failures == 0)) || exit 1
echo "links: all checks passed"
