#!/usr/bin/env bash
# The session list, a followed session and /subagents with the real
# executable against the fake server's "sessions" world, in tmux (100x30,
# updates off): the list before and after the first message, following the
# working subagent as its log grows, going back and opening it again, a side
# conversation, and /subagents with Tab.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-sessions-$$"
chat_world
wait_rounds=300

# shell NAME: the chat in its own window, signed in anew, at its first prompt.
shell() {
  signed_in "$1"
  chat "$1"
  wait_for "$1" "Workspace Home" && wait_for "$1" "› "
}
status_row() { screen "$1" | grep -F " workspace Home" | tail -n1; }
# gone NAME TEXT: the screen does not show TEXT.
gone() { screen "$1" | grep -qF -- "$2" && fail "$1: still shows '$2'"; return 0; }
# The queries about one session id.
queries_about() { queries | grep -cF "\"$1\""; }
HINT="What you write here goes to Runner, into its turn, where it reads it at its next step - Enter or Ctrl+S. Ctrl+T, Enter goes back to this chat."

serve sessions

# --- Before the first message: the command fails, the key warns, nothing else.
if shell early; then
  run_line early "/sessions" "There is no session yet: it starts with your first message."
  n="$(seen_count early "There is no session yet")"
  keys early C-t
  wait_seen early "There is no session yet: it starts with your first message." $((n + 1))
  sleep 0.5
  [[ "$(seen_count early "Sessions of this chat")" == 0 ]] || fail "early: the list was shown"
  run_line early "/subagents" "No subagents in this conversation yet: none was asked, and no @agent message was sent."
fi

# --- After a message: the list, following Runner, going back.
if shell main; then
  run_line main "hello" "Three helpers are on it."
  wait_for main "3 subagents Ctrl+T"
  keys main C-t
  wait_for main "Sessions of this chat · 4, 2 active"
  wait_for main "Coder (main) · reading · "
  screen main >"$work/list"
  a="$(grep -n 'Runner (asked)' "$work/list" | cut -d: -f1)"
  b="$(grep -n 'Finder (asked)' "$work/list" | cut -d: -f1)"
  c="$(grep -n 'Reader (asked)' "$work/list" | cut -d: -f1)"
  m="$(grep -n 'Coder (main)' "$work/list" | cut -d: -f1)"
  [[ -n $m && -n $a && -n $b && -n $c && $m -lt $a && $a -lt $b && $b -lt $c ]] || fail "main: rows out of order: $(cat "$work/list")"
  grep -qF "● active Runner (asked) · ↑9.0k ↓1.2k · Run the test suite" "$work/list" ||
    fail "main: the active row without a cost: $(cat "$work/list")"
  grep -qF "○ idle   Finder (asked) · ↑2.0k ↓300 · Find the config files" "$work/list" ||
    fail "main: the idle row without a cost: $(cat "$work/list")"
  grep -qF "○ idle   Reader (asked) · ↑4.1k ↓560 · \$0.01 · Read the release notes" "$work/list" ||
    fail "main: the row with a cost: $(cat "$work/list")"
  # The key closes the list and the view stays.
  keys main C-t
  wait_gone main "Sessions of this chat"
  wait_for main "Three helpers are on it."
  # Runner, the second row.
  keys main C-t
  wait_for main "Sessions of this chat"
  keys main Down
  keys main Enter
  wait_for main "Runner · asked · Run the test suite"
  wait_seen main "$HINT"
  wait_for main "Runner (followed) · "
  gone main "Three helpers are on it."
  wait_for main "✓ read: Please run the test suite."
  wait_for main "› Also look at the flaky test."
  wait_for main "integration"
  # The thought prints once Runner stops working.
  wait_for main "▸ Thought for 2.5s"
  wait_for main "(followed · finished)"
  gone main "checkpoint"
  n="$(queries | grep -cE '^Events .*"size":1000')"
  ((n >= 7)) || fail "main: $n log queries of 1000 lines"
  # The list marks Runner as read, the cursor on the first row.
  keys main C-t
  wait_for main "Runner (asked) · reading"
  wait_for main "› 1. ● active Coder (main) · ↑12k ↓678 · \$0.05 · Plans the work"
  # Back to the main chat: no line of Runner's, no query about it 2 s later.
  keys main Enter
  wait_for main "Three helpers are on it."
  gone main "Please run the test suite."
  sleep 2
  before="$(queries_about s-sub3)"
  sleep 3
  [[ "$(queries_about s-sub3)" == "$before" ]] || fail "main: Runner was still asked about"
  # Opened again: no header, the lines once.
  keys main C-t
  wait_for main "Sessions of this chat"
  keys main Down
  keys main Enter
  wait_for main "✓ read: Please run the test suite."
  [[ "$(screen main | grep -cF "Runner · asked · Run the test suite")" == 1 ]] || fail "main: the header came twice"
  [[ "$(screen main | grep -cF "✓ read: Please run the test suite.")" == 1 ]] || fail "main: a line came twice"
  keys main C-t
  wait_for main "Sessions of this chat"
  keys main Enter
  wait_for main "Three helpers are on it."

  # /subagents reads one by number and leaves the view as it is.
  run_line main "/subagents 2" "Reader - Read the release notes"
  wait_for main "The notes say nothing new."
  for bad in 5 two 0; do
    run_line main "/subagents $bad" "There is no subagent $bad."
  done
  status_row main | grep -qF "(followed" && fail "main: /subagents changed the view"

  # A side conversation, listed after the subagents and followed.
  run_line main "@Scout hi" "Hello from Scout."
  : >"$log"
  keys main C-t
  wait_for main "Scout (@agent)"
  screen main >"$work/list"
  s="$(grep -n 'Scout (@agent)' "$work/list" | cut -d: -f1)"
  c="$(grep -n 'Reader (asked)' "$work/list" | cut -d: -f1)"
  [[ -n $s && -n $c && $c -lt $s ]] || fail "main: Scout is not after the subagents: $(cat "$work/list")"
  for _ in 1 2 3 4; do keys main Down; done
  keys main Enter
  wait_for main "Scout · @agent · Ask Scout"
  wait_for main "Hello from Scout."
  sleep 4
  [[ "$(queries | grep -c '^ChatMessages ')" == 1 ]] || fail "main: the side history was asked for $(queries | grep -c '^ChatMessages ') times"
  queries | grep -qE '^(Events|Writing) ' && fail "main: a side conversation's log was asked for"
  run_line main "/subagents 4" "Scout - Ask Scout"
  # Tab after /subagents offers the four rows' numbers.
  keys main -l "/subagents "
  keys main Tab
  sleep 0.3
  keys main Tab
  wait_for main "  4"
  for row in 1 2 3 4; do screen main | grep -qxE " *$row *" || fail "main: Tab did not offer $row"; done
  screen main | grep -qxE " *5 *" && fail "main: Tab offered 5"
  keys main C-u
fi

((failures == 0)) || exit 1
echo "sessions: all checks passed"
