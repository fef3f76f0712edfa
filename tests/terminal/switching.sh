#!/usr/bin/env bash
# Switching workspaces, agents and chats, the chat history and the skills,
# with the real executable against the fake server's "switching" world in
# tmux (100x30, updates off): the choosers and the list pick, what a switch
# keeps and drops (side conversations, attachments, the file), /resume with
# its history, skill lines and /skill; and, against "switching-broken", a
# refused workspace and a refused agent that change nothing.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-switching-$$"
chat_world
wait_rounds=300

# home NAME [FOLDER]: the chat signed in anew (in FOLDER when given); at its
# first start it asks for the workspace, and Home is taken.
home() {
  signed_in "$1"
  start "$1" cd "'${2:-$work}'" "&&" env "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
  wait_for "$1" "4. Empty" || return 1
  keys "$1" Enter
  wait_for "$1" "Workspace Home · agent Coder" && wait_for "$1" "› "
}
status_row() { screen "$1" | grep -F " workspace " | tail -n1; }
starts() { queries | grep -cF "StartChat"; }

serve switching

# --- /workspace: the chooser, the list pick, what a switch does.
if home ws; then
  : >"$log"
  run_line ws "/workspace" "Workspace  ↑↓ choose"
  wait_for ws "› 1. Home"
  wait_for ws "  4. Empty"
  keys ws Down
  keys ws Enter
  wait_seen ws "Workspace Lab · a new conversation starts with your next message."
  wait_for ws " Tester · auto ·"
  status_row ws | grep -qF "workspace Lab" || fail "ws: the status row: $(status_row ws)"
  wait_setting workspaceId '"w-lab"'
  wait_setting agentId '"a-tester"'
  run_line ws "hello lab" "You said: hello lab"
  queries | grep -F "StartChat" | tail -n1 | grep -qF '"workspaceId":"w-lab"' || fail "ws: $(queries | grep -F StartChat)"
  queries | grep -F "StartChat" | tail -n1 | grep -qF '"agentId":"a-tester"' || fail "ws: $(queries | grep -F StartChat)"
  # Lab has no skill marker.
  run_line ws "/skill" "This workspace has no skill marker set, so a skill cannot be named in a message."
  run_line ws "/plan go" "Unknown command /plan. /help lists them; nothing was sent."
  # Blanks written with a backslash or in quotes.
  run_line ws '/workspace team\ space' "Workspace Team Space · a new conversation starts with your next message."
  run_line ws "/workspace home" "Workspace Home · a new conversation starts with your next message."
  run_line ws '/workspace "team space"' "Workspace Team Space · a new conversation starts with your next message."
  n="$(seen_count ws "Workspace Team Space · a new")"
  run_line ws "/workspace nowhere" 'No workspace "nowhere".'
  # The workspace in force: nothing happens, nothing is said.
  keys ws -l "/workspace team"
  keys ws Enter
  sleep 1
  [[ "$(seen_count ws "Workspace Team Space · a new")" == "$n" ]] || fail "ws: the same workspace was switched to"
  # Tab offers the names; repeated Tabs ask the server once.
  run_line ws "/workspace home" "Workspace Home · a new conversation starts with your next message."
  : >"$log"
  keys ws -l "/workspace "
  keys ws Tab
  sleep 0.3
  keys ws Tab
  wait_for ws "Team Space"
  keys ws Tab
  sleep 0.5
  (($(queries | grep -c '^Workspaces ') <= 1)) || fail "ws: Tab asked for the workspaces $(queries | grep -c '^Workspaces ') times"
  keys ws C-u
  keys ws Escape
  sleep 0.3

  # A side conversation and an attachment are dropped by a switch away and back.
  : >"$log"
  run_line ws "@Scout hi" "You said: hi"
  n="$(starts)"
  printf 'notes\n' >"$work/notes.txt"
  run_line ws "/attach $work/notes.txt" "notes.txt"
  wait_for ws "📎 notes.txt"
  run_line ws "/workspace lab" "Workspace Lab · a new"
  run_line ws "/workspace home" "Workspace Home · a new"
  sleep 0.3
  status_row ws | grep -qF "📎" && fail "ws: the attachment stayed: $(status_row ws)"
  run_line ws "@Scout hi" "You said: hi"
  (($(starts) == n + 1)) || fail "ws: Scout's chat was not started anew ($(starts) starts)"
  grep -A1 -E '^POST /api/chats/[^ ]+/stream' "$log" | tail -n1 | grep -qF '"attachmentIds":[]' ||
    fail "ws: the attachment went with the message"
fi

# --- /agent: the list with Personal Coder, choosing it and an agent, Empty.
if home agents; then
  run_line agents "/agent" "Agent  ↑↓ choose"
  wait_for agents "› 1. Coder - Writes code"
  wait_for agents "  2. Scout"
  wait_for agents "  3. My Personal Coder - your own Personal Coder - not connected: start it with the Lumeda channel"
  screen agents | grep -qF "Writer" && fail "agents: the disabled Writer is listed"
  keys agents Escape
  sleep 0.3
  before="$(cat "$cfg")"
  run_line agents "/agent personal" "Agent My Personal Coder - it answers once your Personal Coder is started with the Lumeda channel."
  [[ "$(cat "$cfg")" == "$before" ]] || fail "agents: choosing Personal Coder changed the file"
  run_line agents "/agent nobody" 'No agent "nobody" here.'
  run_line agents "hello" "You said: hello"
  : >"$log"
  run_line agents "/agent scout" "Agent Scout"
  wait_query "ChooseChatAgent"
  queries | grep -F "ChooseChatAgent" | grep -qF '"agentId":"a-scout"' || fail "agents: $(queries | grep -F ChooseChatAgent)"
  wait_setting agentId '"a-scout"'
  wait_for agents " Scout · auto ·"
  run_line agents "/workspace empty" "Workspace Empty · a new"
  n="$(seen_count agents "My Personal Coder - your own")"
  run_line agents "/agent" "This workspace has no agent; add one in Lumeda."
  sleep 0.3
  [[ "$(seen_count agents "My Personal Coder - your own")" == "$n" ]] || fail "agents: Personal Coder was offered in Empty"
fi

# --- /resume: the latest 30, the history, the chat continued.
if home resume; then
  run_line resume "/mode plan" "Mode plan"
  run_line resume "/resume" "Chats  ↑↓ choose"
  wait_for resume "›  1. Chat 29 · Coder · 2025-01-02 03:04"
  # Outside text is shown, not obeyed.
  wait_for resume "   2. Release ␛[31mnotes · Scout · 2024-12-28 10:28"
  keys resume End
  wait_for resume "› 30. Undated A · Coder ·"
  screen resume | grep -qF "Undated B" && fail "resume: both undated chats are listed"
  wait_for resume "  29. Chat 1 · Coder · 2024-12-01 10:01"
  keys resume Escape
  sleep 0.3
  run_line resume "/resume 31" 'No chat "31".'
  run_line resume "/resume 1" "Continuing Chat 29"
  after_last resume "› /resume 1" >"$work/history"
  for line in "› Fix the build" "  please" "▸ Thought for 2.5s" "The build is fixed." "Nothing to think about." \
    "▸ Thought for 1.2s" "The chat was moved ␛[2J here." "  • two" "› Thanks" "Continuing Chat 29"; do
    grep -qxF -- "$line" "$work/history" || fail "resume: the history has no line '$line'"
  done
  grep -qE '^● ran make and it printed a very long line .*…$' "$work/history" || fail "resume: the tool line"
  grep -B2 -xF "Continuing Chat 29" "$work/history" | head -n1 | grep -qxF "› Thanks" || fail "resume: no empty line before Continuing"
  # A DEFAULT chat resumed from plan is in auto.
  wait_for resume " Coder · auto ·"
  run_line resume "/open" "The last answer had no links."
  keys resume -l "/thinking"
  keys resume Enter
  wait_for resume "The last turn, in full"
  wait_for resume "Last thoughts."
  keys resume q
  wait_for resume " workspace Home"
  : >"$log"
  run_line resume "go on" "You said: go on"
  grep -qE '^POST /api/chats/c29/stream' "$log" || fail "resume: the message did not go to the resumed chat"
  # /chats is /resume.
  run_line resume "/chats 2" "Continuing Release ␛[31mnotes"
  wait_for resume " Scout · auto ·"
fi

# --- Skills: /skill with a message, alone, chosen; skill lines; a command wins.
# In a repository without changes, so that /review has nothing to send.
mkdir -p "$work/repo"
git -C "$work/repo" init -q && git -C "$work/repo" -c user.name=t -c user.email=t@example.test commit -q --allow-empty -m start ||
  fail "skills: no repository"
if home skills "$work/repo"; then
  : >"$log"
  run_line skills "/skill plan fix it" "You said: /plan fix it"
  run_line skills "/skill /plan fix it" "You said: /plan fix it"
  run_line skills "/PLAN go" "You said: /plan go"
  [[ "$(grep -A1 -E '^POST /api/chats/[^ ]+/stream' "$log" | grep -vE '^(POST|--)' | grep -oE '"text":"[^"]*"' | tr '\n' '|')" == \
    '"text":"/plan fix it"|"text":"/plan fix it"|"text":"/plan go"|' ]] ||
    fail "skills: sent $(grep -A1 -E '^POST /api/chats/[^ ]+/stream' "$log" | grep -oE '"text":"[^"]*"')"
  posts="$(grep -cE '^POST /api/chats/[^ ]+/stream' "$log")"
  keys skills -l "/skill plan"
  keys skills Enter
  wait_for skills "› /plan "
  keys skills C-u
  run_line skills "/skill" "Skill  ↑↓ choose"
  wait_for skills "› 1. /review  Reviews a change"
  wait_for skills "  2. /plan  Plans the work step by step"
  wait_for skills "  3. /summarise  Summarise"
  screen skills | grep -qF "/explore" && fail "skills: Scout's skill is offered to Coder"
  keys skills Down
  keys skills Enter
  wait_for skills "› /plan "
  keys skills C-u
  keys skills -l "/skill 3"
  keys skills Enter
  wait_for skills "› /summarise "
  keys skills C-u
  sleep 0.3
  (($(grep -cE '^POST /api/chats/[^ ]+/stream' "$log") == posts)) || fail "skills: a skill alone was sent"
  # A command of the same name wins over the skill.
  run_line skills "/review" "Nothing to review: there are no changes in "
  sleep 0.3
  (($(grep -cE '^POST /api/chats/[^ ]+/stream' "$log") == posts)) || fail "skills: /review sent something"
fi

# --- A server that refuses Lab's agents and agent choices: nothing changes.
serve switching-broken
if home broken; then
  run_line broken "hello" "You said: hello"
  before="$(cat "$cfg")"
  : >"$log"
  run_line broken "/workspace lab" "Not allowed here."
  sleep 0.3
  status_row broken | grep -qF "workspace Home" || fail "broken: the status row: $(status_row broken)"
  [[ "$(cat "$cfg")" == "$before" ]] || fail "broken: the file changed"
  run_line broken "again" "You said: again"
  queries | grep -qF "StartChat" && fail "broken: a new chat was started"
  run_line broken "/agent scout" "Not allowed here."
  sleep 0.3
  status_row broken | grep -qF " Coder · " || fail "broken: the refused agent is shown: $(status_row broken)"
fi

((failures == 0)) || exit 1
echo "switching: all checks passed"
