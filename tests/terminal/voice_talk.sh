#!/usr/bin/env bash
# Voice mode in the real executable against the fake server's voice world,
# in tmux (100x30), with SDL's disk driver in place of a sound card: the
# microphone reads a raw 16 kHz recording made by espeak-ng and sox, the
# speakers write what they play into a file. Talking while the agent
# answers: without speech, what is said becomes one message after the
# answer; with headphones, talking over the answer stops it. And speech
# refused by the server.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-voice-talk-$$"
chat_world
wait_rounds=400

# shellcheck source=../support/voice.sh
source "$(dirname "$0")/../support/voice.sh"

# --- Without a speech model, two utterances during the 6 s answer become
# one message after it.
name=queued
silence "$work/gap.raw" 1.0
cat "$work/lead.raw" "$work/asked.raw" "$work/gap.raw" "$work/stop.raw" "$work/gap.raw" \
  "$work/stop.raw" "$work/tail.raw" >"$work/thrice.raw"
if voice_chat "$name" demo-voice-long-nospeech SDL_AUDIODRIVER=disk \
  "SDL_DISKAUDIOFILEIN='$work/thrice.raw'" "SDL_DISKAUDIOFILE='$work/$name/out.raw'"; then
  keys "$name" -l "/voice"
  keys "$name" Enter
  wait_for_seen "$name" "This workspace has no speech model: answers are shown here and not read aloud. An administrator chooses one in the workspace's settings."
  wait_for_seen "$name" "› Please list the files in this folder."
  wait_for_seen "$name" "› Stop there, please. And the hidden ones?"
  keys "$name" Escape
  sleep 0.3
  keys "$name" Escape
fi

# --- With headphones, talking over the answer while the agent still
# answers stops the reading and the turn; what was said is the next message.
name=barge
silence "$work/wait.raw" 2.5
cat "$work/lead.raw" "$work/asked.raw" "$work/wait.raw" "$work/stop.raw" "$work/tail.raw" >"$work/over.raw"
if voice_chat "$name" demo-voice-long SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILEIN='$work/over.raw'" \
  "SDL_DISKAUDIOFILE='$work/$name/out.raw'"; then
  keys "$name" -l "/voice headphones"
  keys "$name" Enter
  wait_for_seen "$name" "Voice mode · speak, and it answers when you stop · talk over the answer to stop it"
  wait_for_seen "$name" "› Please list the files in this folder."
  interrupted=0
  for _ in $(seq 300); do
    requests | grep -qE '^POST /api/chats/[^/]+/interrupt$' && { interrupted=1; break; }
    sleep 0.05
  done
  ((interrupted)) || fail "$name: talking over the answer did not interrupt it"
  wait_for_seen "$name" "› Stop there, please."
  # The line is shown as it is sent; the server logs it once it has it.
  wait_log '"text":"Stop there, please."'
  sent=$(grep -a -A1 -E '^POST /api/chats/[^/]+/stream$' "$log" | grep -c '"text":"Stop there, please."')
  [[ $sent == 1 ]] || fail "$name: what was said over the answer was sent $sent times, not once as the next message"
  wait_for "$name" "Speaking"
  # Nothing more of the answer talked over was played once the person
  # talked: a few of its eleven sentences, the last perhaps cut short (not
  # when the talking ended a clip just as it finished), then the next
  # answer's first sentence. (The disk driver's file runs ahead of the clock
  # while nothing plays, so it shows the order, not the moment.)
  python3 - "$work/$name/out.raw" <<'EOF' || fail "$name: what the speakers played"
import array, sys
data = open(sys.argv[1], 'rb').read()
samples = array.array('h')
samples.frombytes(data[:len(data) // 2 * 2])
runs, i, apart = [], 0, True
while i < len(samples):
    m = abs(samples[i]); j = i
    while j < len(samples) and abs(samples[j]) == m: j += 1
    if not m: apart = apart or j - i > 480
    elif runs and runs[-1][0] == m and not apart: runs[-1][1] += j - i
    else: runs.append([m, j - i]); apart = False
    i = j
# A clip of n bytes of text is 200 n high and 30 ms a byte long.
full = lambda height: height // 200 * 720
cut = next((k for k, (m, n) in enumerate(runs) if n < full(m) - 20), None)
print([(m, round(n / 24000, 2)) for m, n in runs], 'cut at', cut)
first = 200 * len("Here is a long answer that takes its time.")
sentence = {200 * len(f"Sentence {i} of the long answer comes now.") for i in range(1, 11)}
# The next answer begins where the first sentence comes again.
again = next((k for k in range(1, len(runs)) if runs[k][0] == first), None)
ok = (runs and runs[0][0] == first and again is not None and again < 11
      and all(m in sentence for m, _ in runs[1:again])
      and all(n >= full(m) - 20 for m, n in runs[:again - 1]))
sys.exit(0 if ok else 1)
EOF
fi

# --- Speech refused: told once; the answer is still shown.
name=refused
if voice_chat "$name" demo-voice-refused SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE='$work/$name/out.raw'" \
  "LUMEDA_SHELL_MICROPHONE='$work/asked.wav'"; then
  keys "$name" -l "/voice"
  keys "$name" Enter
  wait_for_seen "$name" "a.txt holds the notes"
  wait_for_seen "$name" "Not read aloud: Speech is resting."
  sleep 1
  [[ $(tmux -L "$sock" capture-pane -p -J -S -500 -t "$name" | grep -c "Not read aloud") == 1 ]] ||
    fail "$name: the refusal was told more than once"
fi

exit $((failures > 0))
