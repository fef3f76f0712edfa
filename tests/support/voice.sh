# Sourced by the voice mode terminal tests after tests/support/terminal.sh,
# with $work and $sock set: waiting over scrolled-off rows, the recordings
# made by espeak-ng and sox, a chat signed in to a voice world of its own,
# and what its server was asked.

# wait_for_seen NAME TEXT: as wait_for, over the scrolled-off rows too.
wait_for_seen() {
  for _ in $(seq "$wait_rounds"); do
    tmux -L "$sock" capture-pane -p -J -S -500 -t "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  fail "$1: never showed '$2'"
  tmux -L "$sock" capture-pane -p -J -S -500 -t "$1"
  return 1
}
seen() { tmux -L "$sock" capture-pane -p -J -S -500 -t "$1" | grep -qF -- "$2"; }
shell_pid() { pgrep -P "$(tmux -L "$sock" display-message -p -t "$1" '#{pane_pid}')" -f "$LUMEDA_BIN" | head -n1; }

# The recordings: what the person says, as espeak-ng speaks it (22,050 Hz)
# and as raw 16 kHz mono 16-bit samples, with 0.3 s of silence before it
# and a long silence after; and silence alone.
raw16() { sox "$1" -r 16000 -c 1 -b 16 -e signed-integer -t raw "$2" 2>/dev/null; }
silence() { sox -n -r 16000 -c 1 -b 16 -e signed-integer -t raw "$1" trim 0 "$2" 2>/dev/null; }
espeak-ng -w "$work/asked.wav" "Please list the files in this folder." 2>/dev/null || fail "espeak-ng made nothing"
raw16 "$work/asked.wav" "$work/asked.raw"
silence "$work/lead.raw" 0.3
silence "$work/tail.raw" 60
cat "$work/lead.raw" "$work/asked.raw" "$work/tail.raw" >"$work/once.raw"
espeak-ng -w "$work/stop.wav" "Stop there please." 2>/dev/null
raw16 "$work/stop.wav" "$work/stop.raw"
asked_bytes=$(stat -c %s "$work/asked.raw")

# voice_chat NAME SCENARIO ENV...: the chat in its own window, signed in to
# a fake server of its own, with the environment given.
voice_chat() {
  local name="$1" scenario="$2"
  shift 2
  mkdir -p "$work/$name/wavs"
  LUMEDA_FAKESERVER_WAVS="$work/$name/wavs" serve "$scenario"
  signed_in "$name"
  start "$name" env "LUMEDA_SHELL_CONFIG='$cfg'" "$@" "'$LUMEDA_BIN'"
  wait_for "$name" "Workspace Home" || return 1
  wait_for "$name" "› "
}
# requests: the request lines of the server's log.
requests() { grep -a -E '^(GET|POST|PUT|PATCH|DELETE) ' "$log"; }
# The texts sent for speech, one a line (line feeds as \n), in order.
spoken_texts() {
  python3 - "$log" <<'EOF'
import json, sys
lines = open(sys.argv[1], 'rb').read().decode('utf-8', 'replace').split('\n')
for i, line in enumerate(lines):
    if line.startswith('POST /api/workspaces/') and line.endswith('/speech'):
        print(json.loads(lines[i + 1].strip())['text'].replace('\n', '\\n'))
EOF
}

