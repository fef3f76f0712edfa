#!/usr/bin/env bash
# The commands that show the session's help and its turn's settings, with the
# real executable against the fake server's "commands" world, in tmux
# (100x30, true colour, updates off): /help in full and after a shortcut
# moved, /effort before and after the chat opens (its levels, a refusal, the
# chooser, Tab), /thinking's page and views, and /thinking and /config on a
# dumb terminal.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-settings-$$"
chat_world
unset WT_SESSION WSL_DISTRO_NAME
wait_rounds=300

# The chat in its own window with true colour, and its first prompt.
coloured_chat() { start "$1" env COLORTERM=truecolor "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"; }
ready() { wait_for "$1" "Workspace Home · agent Coder · mode auto" && wait_for "$1" "› "; }
status_row() { screen "$1" | grep -F " workspace Home" | tail -n1; }

serve commands

# --- /help: every command in the table's order, the side conversation, the
# keys and the two hints; then the send-now key moved.
cat >"$work/help.want" <<'EOF'
Commands
  /agent [name]  List the workspace's agents, or switch to one
  /skill [key] [message]  List the skills the agent can use, or use one
  /attach [paths]  Attach files to the next message, or list what is attached
  /detach <n|all>  Take an attachment off
  /copy-image [n|list]  Copy a picture an answer showed to the clipboard, the last one unless told
  /open <n>  Open a link of the last answer in the browser
  /thinking [collapsed|expanded|hidden]  The last turn in full - thinking and tool calls (also Ctrl+O) - or set how thinking is shown
  /effort [level|default]  The model's reasoning effort for this chat
  /subagents [n]  The agents this conversation asked, or read one
  /sessions  Every session of this chat - its own and its agents' - and read one here (Ctrl+T)
  /review [--fix] [branch|path]  Review the uncommitted changes, a branch, or a path
  /goal <what> until <condition> [max <n>] [reviewer <model>] | stop  Work at a goal, judged each iteration, until it is met
  /answer  Answer what the agent asked, where a question was left open
  /voice [headphones]  Talk instead of typing: it listens, answers, and reads the answer aloud
  /usage  Tokens in, out and cached, and the cost, of this chat
  /resume [number]  Pick up an earlier chat in this workspace
  /clear  Start a new conversation
  /workspace [name]  List workspaces, or switch to one
  /mode [auto|ask|plan]  Cycle or set the mode (also Shift+Tab)
  /theme [<name> #rrggbb|reset]  Choose a colour and change it, or set one directly
  /config [<shortcut> ctrl+<letter>|default]  The shortcuts: choose one and press its new key, or set one directly
  /rules  Show the rules for local commands
  /lmda-web-chat  Open this chat in Lumeda in the browser
  /lmda-web-session  Open this conversation's session log in the browser
  /lmda-web-agent-settings  Open the agent's settings in the browser
  /paste [message]  Attach the picture on the clipboard - and send it with the message, if there is one
  /update  Install the newest Lumeda Shell, checked against Lumeda's release key
  /version  This Shell's version, the server it is talking to, and the clipboard it uses
  /help  What there is to type
  /quit  Leave (also Ctrl+D)
  @agent <message>  Ask another agent, in a side conversation, without switching

Keys
  Enter  send - while the agent works, queue it for when the turn ends
  Ctrl+S while the agent works  send it now: the agent reads it at its next step
  Alt+Enter, Shift+Enter, or \ at the end  a new line
  Tab  complete commands, agents, workspaces, skills and files
  Shift+Tab  switch mode: auto, ask, plan
  Ctrl+O  expand thoughts and tool calls, and fold them again
  Ctrl+T  this chat's sessions - its own and its agents'
  Ctrl+V (or Alt+V)  paste: a picture on the clipboard is attached to the next message, as a chip Backspace takes out
  Ctrl+L  clear the screen
  Ctrl+C / Esc  interrupt the answer (twice: stop waiting)
  Ctrl+D  quit
Paste or drop a file path on its own to attach it.
Skills: start a message with /key, or write /key anywhere in one; /skill lists them.
EOF
signed_in help
coloured_chat help
if ready help; then
  run_line help "/help" "Skills: start a message with /key"
  after_last help "› /help" | sed -n '/^Commands$/,/^Skills: /p' >"$work/help.shown"
  diff "$work/help.want" "$work/help.shown" >"$work/help.diff" || fail "help: $(cat "$work/help.diff")"
  # An argument is ignored.
  run_line help "/help me" "Skills: start a message with /key"
  run_line help "/config send-now ctrl+g" "send-now is Ctrl+G now; kept in $cfg."
  wait_setting keys '{"send-now": "ctrl+g"}'
  run_line help "/help" "Skills: start a message with /key"
  after_last help "› /help" | grep -qxF "  Ctrl+G while the agent works  send it now: the agent reads it at its next step" ||
    fail "help: the send-now row: $(after_last help "› /help" | grep -F 'while the agent works')"
fi

# --- /effort before the chat opens, then with the model's levels.
signed_in effort
coloured_chat effort
if ready effort; then
  : >"$log"
  run_line effort "/effort" "Reasoning effort: the model's own"
  wait_seen effort "The levels this model takes are known once the chat has started; /effort <level> is kept until then."
  # Tab offers the four levels and default.
  keys effort -l "/effort "
  keys effort Tab
  sleep 0.3
  keys effort Tab
  for level in minimal low medium high default; do
    wait_for effort "  $level" || break
  done
  keys effort C-u
  keys effort Escape
  sleep 0.3
  run_line effort "hello" "That is all."
  wait_for effort "↑800 ↓90 "
  run_line effort "/effort extreme" "This model takes low, medium, high, xhigh."
  status_row effort | grep -qF "effort" && fail "effort: an effort is shown: $(status_row effort)"
  run_line effort "/effort medium" "Reasoning effort: medium"
  wait_for effort " Coder · auto · effort medium ·"
  wait_query '"effort":"medium"'
  # A refused effort: the server's message, made safe, and the effort kept.
  run_line effort "/effort xhigh" "The model cannot think ␛[1mthat␛[0m hard."
  sleep 0.3
  status_row effort | grep -qF "· effort medium ·" || fail "effort: after the refusal: $(status_row effort)"
  # The chooser starts on the current effort; Esc leaves it.
  run_line effort "/effort" "Reasoning effort  ↑↓ choose"
  wait_for effort "› 2. medium"
  keys effort Escape
  sleep 0.3
  run_line effort "/effort DEFAULT" "Reasoning effort: the model's own"
  wait_for effort " Coder · auto · ↑"
  run_line effort "/effort" "Reasoning effort  ↑↓ choose"
  wait_for effort "› 5. default"
  keys effort Up
  keys effort Enter
  wait_seen effort "The model cannot think ␛[1mthat␛[0m hard." 2
  keys effort -l "/exit"
  keys effort Enter
  wait_for effort "EXIT=0"
fi

# --- /thinking: nothing yet, the page over the last turn, the views.
signed_in thinking
coloured_chat thinking
if ready thinking; then
  run_line thinking "/thinking" "Nothing to show of the last turn: no thinking and no tool calls."
  run_line thinking "hello" "That is all."
  wait_for thinking "↑800 ↓90 "
  keys thinking -l "/thinking"
  keys thinking Enter
  # The page has the whole screen: its title on the first row.
  wait_for thinking "The last turn, in full"
  [[ "$(screen thinking | head -n1)" == "The last turn, in full"* ]] ||
    fail "thinking: the first row is '$(screen thinking | head -n1)'"
  wait_for thinking "▾ Thought for 0.9s"
  wait_for thinking "3 pages found"
  keys thinking q
  wait_gone thinking "The last turn, in full"
  wait_for thinking "That is all."
  wait_for thinking " workspace Home"
  run_line thinking "/thinking Hidden" "Thinking is now hidden once it ends."
  wait_setting thinking '"hidden"'
  run_line thinking "/thinking folded" "Thinking is shown collapsed, expanded, hidden."
  wait_setting thinking '"hidden"'
  # The status area is where it was: the page gave the margins back.
  run_line thinking "/rules" "Order: deny, ask"
  [[ "$(screen thinking | tail -n1)" == " /help · "* ]] || fail "thinking: the last row is '$(screen thinking | tail -n1)'"
fi

# --- A dumb terminal: /thinking prints the lines, /config prints the keys.
signed_in dumb
start dumb env TERM=dumb "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
if ready dumb; then
  run_line dumb "hello" "That is all."
  wait_for dumb "↑800 ↓90 "
  run_line dumb "/thinking" "    3 pages found"
  after_last dumb "› /thinking" | grep -qxF "▾ Thought for 0.9s" || fail "dumb: no thought line: $(after_last dumb "› /thinking" | head -n 4)"
  seen dumb | grep -qF "The last turn, in full" && fail "dumb: a page was opened"
  run_line dumb "/config" "/config <shortcut> ctrl+<letter> sets one; /config <shortcut> default puts it back."
  after_last dumb "› /config" | grep -qxF "  details  Ctrl+O  expand thoughts and tool calls, and fold them again" ||
    fail "dumb: $(after_last dumb "› /config")"
fi

((failures == 0)) || exit 1
echo "command_settings: all checks passed"
