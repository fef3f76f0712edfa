#!/usr/bin/env bash
# A person's working day in one terminal (tmux 100x30), with a copy of the
# program built with the test release key alone in a folder of its own,
# against the fake server's demo world, in a temporary home: signing in with
# a pairing link; a turn that thinks, calls a tool, runs a local command
# under an ask rule (approved with "p", the rule kept) and shows markdown
# with a table; a slow answer with a message sent into it, one typed ahead
# for after it and a window resize; Shift+Tab and /mode plan; @Scout;
# /agent, /workspace, /resume, /skill; /review of a real repository (one
# changed file, one untracked file, one untracked symbolic link not read)
# and the world's finding;
# /goal to its verdict; a picture pasted from the X11 clipboard (Xvfb and
# xclip); /voice with SDL's disk driver hearing an espeak-ng recording and
# writing the answer read aloud; /update installing a release signed in the
# test over the copy; /exit. After it: the terminal as before, no process
# of the Shell left, the configuration and the history as the day made
# them, the sound back end unpacked beside the configuration, and every
# request the server got one the day asked for. A failure shows the last
# screen and the request log.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
: "${LUMEDA_TESTKEYS_BIN:?LUMEDA_TESTKEYS_BIN names lumeda built with the test release key}"
: "${LUMEDA_TEST_PRIVATE_KEY:?LUMEDA_TEST_PRIVATE_KEY names the test release key}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
# shellcheck source=../support/displays.sh
source "$(dirname "$0")/../support/displays.sh"
sock="lumeda-day-$$"
chat_world
trap 'stop_displays; tmux -L "$sock" kill-server 2>/dev/null; for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
wait_rounds=400
export LC_ALL=C.UTF-8
for tool in Xvfb xclip espeak-ng sox git; do
  have "$tool" || { echo "working_day: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done

ROW="  › Approve (a)     Approve for pattern (p)     Decline (d)   ←/→ Enter · Esc declines"
# idle: the turn is over and the prompt reads the next line (keys sent
# while a turn ends would go to the turn's own key reader).
idle() {
  wait_gone day "type to queue a message for when this turn ends"
  sleep 0.3
}
# line TEXT: types TEXT at an empty prompt and sends it.
line() {
  idle
  keys day C-u
  keys day -l "$1"
  keys day Enter
}
# approve: the next command box is approved once with "a".
approve() {
  wait_for day "$ROW" || return
  keys day -l a
  wait_gone day "$ROW"
}
# The log holds an upload's bytes: every grep of it reads it as text.
queries() { grep -a -A1 '^POST /graphql' "$log" | grep -avE '^(POST|--)' | sed 's/^  //'; }
graphql_calls() { queries | grep -aE "^$1 "; }
streamed() { grep -a -A1 -E '^POST /api/chats/[^ ]+/stream' "$log" | grep -avE '^(POST|--)'; }
posts() { grep -ac '^POST /api/chats/[^/]*/stream$' "$log"; }
last_post() { grep -a -A1 '^POST /api/chats/[^/]*/stream$' "$log" | tail -n1; }
# wait_posts N: until N messages were sent.
wait_posts() {
  for _ in $(seq "$wait_rounds"); do (($(posts) >= $1)) && return 0; sleep 0.05; done
  fail "$(posts) messages sent, not $1"
}
# The door's answers, one body line each.
door_answers() { grep -a -A1 -E '^POST /api/terminal/answers/' "$log" | grep -vE '^(POST|--)'; }
step() { echo "working_day: ${SECONDS} s: $*"; }
# The day stops at its first failure: what follows builds on each step.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
  the_end
}
the_end() {
  if ((failures)); then
    echo "--- the last screen"
    screen day
    echo "--- the requests (the door's polls left out)"
    grep -av '^GET /api/terminal/next' "$log"
  fi
  exit $((failures > 0))
}

# --- The day's things: the program alone in a folder, a repository with
# one changed file, one untracked file and an untracked link to a secret
# outside it, a picture, and what the person says to the microphone.
copy="$work/app/bin/lumeda"
mkdir -p "$work/app/bin"
cp "$LUMEDA_TESTKEYS_BIN" "$copy"
chmod 0755 "$copy"
running="$("$copy" version | sed 's/^Lumeda Shell //')"
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=Tess GIT_AUTHOR_EMAIL=tess@example.com
export GIT_COMMITTER_NAME=Tess GIT_COMMITTER_EMAIL=tess@example.com
repo="$work/repo"
secret="the link's target $RANDOM$RANDOM must not be read"
printf '%s\n' "$secret" >"$work/secret.txt"
mkdir -p "$repo"
(
  cd "$repo" || exit 1
  git init -q -b main .
  printf 'int main(void) { return 1; }\n' >main.c
  git add . && git commit -q -m "First"
  printf 'int main(void) { return 0; }\n' >main.c
  printf 'Notes for the day\n' >notes.txt
  ln -s "$work/secret.txt" secret-link
) || { echo "the repository could not be made"; exit 1; }
root="$(cd "$repo" && pwd -P)"
printf '\211PNG\r\n\032\n\000\000\000\015IHDR\000\000\000\100\000\000\000\060\010\006\000\000\000\000\000\000\000' >"$work/shot.png"
head -c 2901 /dev/urandom >>"$work/shot.png"
espeak-ng -w "$work/asked.wav" "Please list the files in this folder." 2>/dev/null || fail "espeak-ng made nothing"
sox "$work/asked.wav" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$work/asked.raw" 2>/dev/null
sox -n -r 16000 -c 1 -b 16 -e signed-integer -t raw "$work/lead.raw" trim 0 0.3 2>/dev/null
sox -n -r 16000 -c 1 -b 16 -e signed-integer -t raw "$work/tail.raw" trim 0 60 2>/dev/null
cat "$work/lead.raw" "$work/asked.raw" "$work/tail.raw" >"$work/microphone.raw"
start_x || { echo "Xvfb did not start"; exit 1; }

# --- Signing in with a pairing link; the person adds an ask rule of their own.
step "signing in"
serve world
cfg="$work/config/lumeda-shell.json"
mkdir -p "$work/config"
said="$(LUMEDA_SHELL_CONFIG="$cfg" "$copy" login "$url/pair/ABC-DEF" </dev/null 2>&1)" ||
  fail "the pairing link was refused: $said"
[[ "$said" == "Connected to $url as alice with a pairing link, as \""*"\"." ]] || fail "the sign-in said '$said'"
grep -aA1 '^POST /api/clients/pair$' "$log" | grep -qF '"code":"ABC-DEF"' || fail "no pairing request"
python3 - "$cfg" <<'EOF' || fail "the configuration could not be read"
import json, sys
c = json.load(open(sys.argv[1]))
c["commands"]["ask"].append("\\buname\\b")
json.dump(c, open(sys.argv[1], "w"))
EOF
asks="$(setting commands | python3 -c 'import json,sys; print(json.dumps(json.load(sys.stdin)["ask"]))')"

# --- The start: the workspace asked for once, the offer in the status row.
# The window keeps every row of the day (tmux keeps 2,000 by default).
step "the start"
printf 'set -g history-limit 50000\n' >"$work/tmux.conf"
tmux -L "$sock" -f "$work/tmux.conf" -u new-session -d -s day -x 100 -y 30 \
  "cd '$repo' && stty -a >'$work/stty-before' && env -u LUMEDA_SHELL_UPDATES -u WAYLAND_DISPLAY \
  DISPLAY='$display' SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN='$work/microphone.raw' \
  SDL_DISKAUDIOFILE='$work/speakers.raw' LUMEDA_SHELL_CONFIG='$cfg' LUMEDA_SHELL_UPDATE_URL='$url' \
  '$copy'; echo EXIT=\$?; stty -a >'$work/stty-after'; exec env PS1='$ ' bash --norc --noprofile -i"
wait_for day "Workspaces  ↑↓ choose" || the_end
wait_for day "  2. Work"
keys day Enter
wait_for day "Workspace Home · agent Coder · mode auto" || the_end
wait_for day "› "
wait_for day "update to 99.0.0 · /update"
wait_setting workspace '"Home"'
pid="$(pgrep -P "$(tmux -L "$sock" display-message -p -t day '#{pane_pid}')" -xf "$copy" | head -n1)"
[[ -n $pid ]] || fail "no process for the Shell"

# --- A turn: thinking, a tool, the command under the ask rule approved for
# a pattern that is kept, the markdown with its table.
step "a turn"
tours() { seen_count day "More at the Lumeda site."; }
line "show me a tour"
wait_for day "It matches your ask rule \\buname\\b"
wait_for day "$ROW"
wait_for day "\$ echo hello from the demo; uname -s"
keys day -l p
wait_for day '  allow › ^echo\s+hello\b'
keys day Enter
wait_seen day '  Approved, and allowed from now on: ^echo\s+hello\b'
wait_seen day "More at the Lumeda site."
for text in "▸ Thought for 1.4s" "✓ read_file README.md" "  hello from the demo" "│ uname -s │ on this computer │"; do
  seen day | grep -qF -- "$text" || fail "tour: '$text' not shown"
done
[[ "$(setting commands | python3 -c 'import json,sys; print(json.load(sys.stdin)["allow"])')" == "['^echo\\\\s+hello\\\\b']" ]] ||
  fail "the allow rule was not kept: $(setting commands)"
[[ "$(last_post)" == '  {"text":"show me a tour","attachmentIds":[],"voice":false}' ]] || fail "tour: posted $(last_post)"
door_answers | grep -F '"approval":"person"' | grep -qF '"exitCode":0' || fail "the door's answer: $(door_answers)"

# --- A slow answer: a message sent into the turn, one typed ahead for
# after it, and the window resized while it streams.
step "a slow answer"
n="$(tours)"
line "Tell me a long story."
wait_for day "Once upon a time"
chat_id="$(grep -aoE '^POST /api/chats/[^/]+/stream' "$log" | tail -n1 | cut -d/ -f4)"
keys day -l "look at main.c"
keys day C-s
wait_for day "  sent now - the agent reads it at its next step"
wait_log "PostDuringTurn {\"id\":\"$chat_id\",\"text\":\"look at main.c\"}"
keys day -l "and then?"
keys day Enter
wait_for day "  queued · and then?"
tmux -L "$sock" resize-window -t day -x 80 -y 24
sleep 0.5
screen day | sed -n '25,30p' | grep -q . && fail "resize: rows below 24"
tmux -L "$sock" resize-window -t day -x 100 -y 30
wait_seen day "The end of the story."
wait_posts 3
[[ "$(last_post)" == '  {"text":"and then?","attachmentIds":[],"voice":false}' ]] || fail "typed ahead: posted $(last_post)"
approve
wait_seen day "More at the Lumeda site." $((n + 1))

# --- Modes: Shift+Tab, then /mode plan, then back to auto.
step "modes"
idle
keys day BTab
wait_for day " Coder · ask ·"
line "/mode plan"
wait_for day "Mode plan - the agent only looks and puts a plan to you"
wait_setting mode '"plan"'
wait_log 'SetChatMode {"id":"'"$chat_id"'","mode":"PLAN"}'
line "/mode auto"
wait_setting mode '"auto"'

# --- A side conversation with Scout.
step "@Scout"
n="$(tours)"
line "@Scout what is new?"
wait_posts 4
approve
wait_seen day "More at the Lumeda site." $((n + 1))
graphql_calls StartChat | tail -n1 | grep -qF '"agentId":"a2"' || fail "@Scout: $(graphql_calls StartChat)"
[[ "$(last_post)" == '  {"text":"what is new?","attachmentIds":[],"voice":false}' ]] || fail "@Scout: posted $(last_post)"

# --- Switching: an agent, a workspace and back, a chat resumed, a skill.
step "switching"
idle
run_line day "/agent" "Agent  ↑↓ choose"
wait_for day "  2. Scout - Finds things out"
keys day Down
keys day Enter
wait_seen day "Agent Scout"
wait_setting agent '"Scout"'
run_line day "/workspace" "Workspace  ↑↓ choose"
keys day Down
keys day Enter
wait_seen day "Workspace Work · a new conversation starts with your next message."
wait_setting workspace '"Work"'
run_line day "/workspace home" "Workspace Home · a new conversation starts with your next message."
run_line day "/resume" "Chats  ↑↓ choose"
wait_for day "› 1. Plans · Coder"
keys day Enter
wait_seen day "Continuing Plans"
wait_setting agent '"Coder"'
run_line day "/skill" "Skill  ↑↓ choose"
wait_for day "  2. /plan  Plan"
keys day Down
keys day Enter
wait_for day "› /plan"
keys day C-u

# --- /review of the repository: the changed and the untracked file, not
# what the link points to.
step "review"
line "/review"
wait_for day "Reviewing the uncommitted changes in $root: 2 files"
wait_for day "With the skill /review"
wait_posts 5
wait_seen day "stats.py:6 mean() of an empty list divides by zero"
review="$(last_post)"
for text in "/review Review the uncommitted changes in $root." "+int main(void) { return 0; }" "+Notes for the day"; do
  grep -qF -- "$text" <<<"$review" || fail "review: the message lacks '$text'"
done
grep -qF -- "$secret" <<<"$review" && fail "review: the link's target was read"

# --- A goal followed to its verdict.
step "goal"
line "/goal fix the build until tests pass max 3"
wait_for day "◆ Goal set: fix the build · until tests pass · at most 3 iterations"
wait_seen day "◆ Goal · iteration 2 of 3 · met"
graphql_calls StartChatGoal | grep -qF '"goal":"fix the build"' || fail "goal: $(graphql_calls StartChatGoal)"
grep -aqE '^GET /api/chats/[^/]+/follow$' "$log" || fail "goal: the chat was not followed"

# --- A picture from the X11 clipboard, pasted and sent.
step "picture"
env -u WAYLAND_DISPLAY DISPLAY="$display" xclip -selection clipboard -t image/png -i "$work/shot.png" >/dev/null 2>&1
n="$(tours)"
idle
keys day -l "look at this"
keys day C-v
stamp='pasted-image-[0-9]{8}-[0-9]{6}\.png'
for _ in $(seq "$wait_rounds"); do prompt_row day | grep -qE "^› look at this \[image 1: $stamp · 2 KB\]" && break; sleep 0.05; done
prompt_row day | grep -qE "^› look at this \[image 1: $stamp · 2 KB\]" || fail "paste: the prompt is '$(prompt_row day)'"
keys day Enter
wait_posts 6
grep -aqE "filename=\"$stamp\"" "$log" || fail "paste: no upload of the picture"
[[ "$(last_post)" == '  {"text":"look at this","attachmentIds":["42"],"voice":false}' ]] || fail "paste: posted $(last_post)"
approve
wait_seen day "More at the Lumeda site." $((n + 1))

# --- Voice: the recording heard, its transcript sent, the answer read aloud.
step "voice"
line "/voice"
wait_seen day "Voice mode · speak, and it answers when you stop"
wait_seen day "› Please list the files in this folder."
wait_seen day "a.txt holds the notes"
wait_for day "Listening "
keys day Escape
wait_seen day "Voice mode is off."
wait_for day "› "
[[ "$(last_post)" == '  {"text":"Please list the files in this folder.","attachmentIds":[],"voice":true}' ]] ||
  fail "voice: posted $(last_post)"
grep -aA1 '^POST /api/workspaces/w1/speech$' "$log" | grep -qF '{"text":"Here are the files in this folder."}' ||
  fail "voice: the answer was not spoken"
[[ -s "$work/speakers.raw" ]] || fail "voice: the speakers played nothing"
sound="$work/config/sound"
if [[ -d "$sound" ]]; then
  [[ "$(stat -c %a "$sound")" == 700 ]] || fail "voice: the sound folder's mode is $(stat -c %a "$sound")"
  [[ -d "$sound/$running" && "$(stat -c %a "$sound/$running")" == 700 ]] ||
    fail "voice: no sound/$running of mode 0700: $(ls -la "$sound")"
else
  fail "voice: the sound back end is not beside the configuration"
fi

# --- /update: a release signed in the test, installed over the copy.
step "update"
printf '#!/bin/sh\necho "new build"\n' >"$work/release"
curl -s -f -X POST -H 'Content-Type: application/json' \
  -d "{\"version\":\"99.1.0\",\"file\":\"$work/release\",\"key\":\"$LUMEDA_TEST_PRIVATE_KEY\"}" \
  "$url/fake/release" >/dev/null || fail "the release site took no offer"
line "/update"
wait_seen day "✓ Lumeda Shell 99.1.0 is installed at $copy; its signature checked against Lumeda's release key."
wait_seen day "This session goes on as $running. /quit and start lumeda again to use it."
[[ "$("$copy")" == "new build" ]] || fail "update: the copy is not the release"

# --- /exit, and what the day left.
step "exit"
line "/exit"
wait_for day "EXIT=0" || the_end
restored day
cmp -s "$work/stty-before" "$work/stty-after" ||
  fail "stty -a differs: $(diff "$work/stty-before" "$work/stty-after")"
sleep 0.5
[[ -n $pid ]] && kill -0 "$pid" 2>/dev/null && fail "the Shell's process is still there"
# What the test itself runs there: tmux, and xclip holding the clipboard.
left="$(ps -eo pid=,comm=,args= | grep -F -- "$work" | grep -vE '^ *[0-9]+ (tmux|xclip|grep|ps)[: ]')"
[[ -z $left ]] || fail "processes left: $left"

[[ "$(stat -c %a "$cfg")" == 600 ]] || fail "the configuration's mode is $(stat -c %a "$cfg")"
python3 - "$cfg" "$asks" <<'EOF' || fail "the configuration: $(cat "$cfg")"
import json, sys
c = json.load(open(sys.argv[1]))
want = {"workspace": "Home", "workspaceId": "w1", "agent": "Coder", "agentId": "a1", "mode": "auto",
        "user": "alice", "token": "lmd_paired_demo"}
bad = [k for k, v in want.items() if c.get(k) != v]
if c["commands"]["allow"] != ["^echo\\s+hello\\b"]: bad.append("allow")
if c["commands"]["ask"] != json.loads(sys.argv[2]): bad.append("ask")
if c["commands"]["deny"] != []: bad.append("deny")
print("wrong:", bad) if bad else None
sys.exit(1 if bad else 0)
EOF
history="$work/config/lumeda-shell.history"
python3 - "$history" <<'EOF' || fail "the history: $(cat "$history")"
import sys
lines = open(sys.argv[1]).read().split("\n")
typed = ["show me a tour", "Tell me a long story.", "/mode plan", "/mode auto", "@Scout what is new?",
         "/agent", "/workspace", "/workspace home", "/resume", "/skill", "/review",
         "/goal fix the build until tests pass max 3", "look at this", "/voice", "/update", "/exit"]
# The picture's line keeps its chip; the lines typed during a turn go by
# the turn's own key reader, not the prompt's.
at = 0
for line in lines:
    if at < len(typed) and (line == typed[at] or line.startswith(typed[at] + " [image 1: pasted-image-")):
        at += 1
sys.exit(0 if at == len(typed) else 1)
EOF

# Every request is one of the day's: the sign-in, the API, the door, the
# turns and their follow-ups, the uploads, voice, goals and the update.
unexpected="$(grep -aE '^(GET|POST|PUT|PATCH|DELETE) ' "$log" | grep -avE \
  -e '^GET /api/auth/method$' -e '^GET /api/client/compatibility$' -e '^POST /api/clients/pair$' \
  -e '^GET /api/session$' -e '^POST /graphql$' -e '^GET /api/terminal/next$' \
  -e '^POST /api/terminal/answers/[^/]+$' -e '^POST /api/chats/[^/]+/stream$' \
  -e '^GET /api/chats/[^/]+/follow$' -e '^POST /api/workspaces/w1/attachments$' \
  -e '^POST /api/workspaces/w1/(transcription|speech)$' -e '^GET /api/sounds/chime\.mp3$' \
  -e '^GET /api/clients/shell/latest$' -e '^GET /files/lumeda-99\.1\.0$' -e '^POST /fake/release$')"
[[ -z $unexpected ]] || fail "requests the day did not ask for: $unexpected"
# The API's operations: the start, the turns and the status row's session
# counts, the modes, switching, skills, send-now, goals and voice (the
# nameless one is the Personal Coder's chat query); no other.
operations="$(queries | awk '{ print $1 }' | sort -u |
  grep -vxE 'Workspaces|Workspace|WorkspaceAgents|ChatSession|ChatSessions|ChatMessages|Questions|Family|Session|SetChatMode|ChooseChatAgent|StartChat|SkillCatalogs|WorkspaceSkills|PluginSkillCatalogs|PostDuringTurn|StartChatGoal|ChatGoal|WorkspaceVoice|\{\}')"
[[ -z $operations ]] || fail "operations the day did not ask for: $operations"
# What the person did once was asked once; the messages were the day's seven.
for once in StartChatGoal PostDuringTurn ChooseChatAgent; do
  [[ "$(queries | grep -c "^$once ")" == 1 ]] || fail "$once asked $(queries | grep -c "^$once ") times"
done
[[ "$(graphql_calls SetChatMode | sed 's/.*"mode":"\([A-Z]*\)".*/\1/' | tr '\n' ' ')" == "PLAN DEFAULT " ]] ||
  fail "the modes set: $(graphql_calls SetChatMode)"
[[ "$(grep -ac '^POST /api/workspaces/w1/transcription$' "$log")" == 1 ]] || fail "not one transcription"
[[ "$(grep -ac '^POST /api/clients/pair$' "$log")" == 1 ]] || fail "not one pairing"
(($(posts) == 7)) || fail "$(posts) messages sent, not 7: $(streamed)"

the_end
