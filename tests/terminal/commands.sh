#!/usr/bin/env bash
# The slash commands' dispatch with the real executable against the fake
# server's "commands" world, in tmux (100x30, updates off), before the first
# message, with a stub xdg-open on the search path that notes every address
# it is asked to open: Shift+Tab and /mode in all their written forms,
# unknown and near names, the pages and /open that need a chat or an answer,
# and a path sent as a message.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-commands-$$"
chat_world
wait_rounds=300

stub_opener
STATUS_AUTO=" Coder · auto ·"
STATUS_ASK=" Coder · ask ·"
STATUS_PLAN=" Coder · plan ·"
MEANING_AUTO="local commands run unless a rule, sudo or the agent's own caution says to ask"

serve commands

# --- Before the first message: Shift+Tab, /mode in every written form, names
# that are no command, a path, and the pages that need a chat.
signed_in modes
start modes env "PATH='$work/bin:$PATH'" "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
if wait_for modes "Workspace Home · agent Coder · mode auto" && wait_for modes "› "; then
  : >"$log"
  keys modes BTab
  wait_for modes "$STATUS_ASK"
  wait_setting mode '"ask"'
  keys modes BTab
  wait_for modes "$STATUS_PLAN"
  wait_setting mode '"plan"'
  # Shift+Tab says nothing: no "Mode" line.
  [[ "$(seen_count modes "Mode ")" == 0 ]] || fail "modes: Shift+Tab said a line"
  # From plan a bare /mode goes round to auto.
  run_line modes "/mode" "Mode auto - $MEANING_AUTO"
  wait_for modes "$STATUS_AUTO"
  wait_setting mode '"auto"'
  for typed in "/mode PLAN" '/mode "plan"' "/mode 'plan'" "/MODE plan"; do
    run_line modes "$typed" "Mode plan - the agent only looks and puts a plan to you; local commands are asked about"
    wait_for modes "$STATUS_PLAN" || fail "modes: '$typed' did not give plan"
    wait_setting mode '"plan"'
    run_line modes "/mode ask" "Mode ask - every local command is asked about"
    wait_for modes "$STATUS_ASK"
  done
  before="$(cat "$cfg")"
  run_line modes "/mode banana" "The modes are auto, ask, plan."
  sleep 0.3
  screen modes | grep -qF "$STATUS_ASK" || fail "modes: /mode banana changed the status row"
  [[ "$(cat "$cfg")" == "$before" ]] || fail "modes: /mode banana changed the file"

  # No prefix runs a command once the list under the prompt is closed.
  for near in "halp help" "he help" "th theme"; do
    read -r typed meant <<<"$near"
    keys modes -l "/$typed"
    keys modes Escape
    # A lone Esc, not the start of Alt+Enter.
    sleep 0.3
    run_line modes "" "Unknown command /$typed. Did you mean /$meant? /help lists them; nothing was sent."
  done
  keys modes -l "/sub"
  keys modes Escape
  sleep 0.3
  run_line modes "" "Unknown command /sub. /help lists them; nothing was sent."
  grep -q "/stream" "$log" && fail "modes: an unknown command was sent"
  [[ "$(seen_count modes "Commands")" == 0 ]] || fail "modes: a near name ran /help"

  run_line modes "/lmda-web-chat" "There is no chat yet: it starts with your first message."
  run_line modes "/lmda-web-session" "There is no session yet: it starts with your first message."
  run_line modes "/open" "The last answer had no links."
  run_line modes "/clear" "A new conversation starts with your next message."
  # /attach keeps its quotes for the path tokeniser, which finds one open.
  run_line modes '/attach "a b.png' "A quote is not closed."
  [[ -e $opened ]] && fail "modes: something was opened: $(opened_lines)"
  queries | grep -qE '^(StartChat|SetChatMode)' && fail "modes: the server was told: $(queries | grep -E '^(StartChat|SetChatMode)')"

  # A path of no file is a message; the chat opens in the mode shown (ask).
  run_line modes "/no/such/file" "That is all."
  grep -A1 -E '^POST /api/chats/[^ ]+/stream' "$log" | grep -qF '"text":"/no/such/file"' ||
    fail "modes: the path was not sent as a message"
  keys modes -l "/exit"
  keys modes Enter
  wait_for modes "EXIT=0"
fi


((failures == 0)) || exit 1
echo "commands: all checks passed"
