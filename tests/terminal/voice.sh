#!/usr/bin/env bash
# Voice mode in the real executable against the fake server's voice world,
# in tmux (100x30), with SDL's disk driver in place of a sound card: the
# microphone reads a raw 16 kHz recording made by espeak-ng and sox, the
# speakers write what they play into a file. A spoken turn from the
# microphone to the answer read aloud and back; leaving; what is loaded
# before voice mode needs sound; the refusals; the keys while listening.
# (voice_talk.sh: talking during an answer.)
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-voice-$$"
chat_world
wait_rounds=400

# shellcheck source=../support/voice.sh
source "$(dirname "$0")/../support/voice.sh"

# The texts the demo answer asks to be spoken, in order.
want=$'Here are the files in this folder.\nThere are three of them.\nOne moment.\na.txt holds the notes\\nb.txt is empty'

# --- A spoken turn, read aloud through speakers, then Esc.
name=spoken
if voice_chat "$name" demo-voice SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILEIN='$work/once.raw'" \
  "SDL_DISKAUDIOFILE='$work/$name/out.raw'"; then
  pid="$(shell_pid "$name")"
  threads_before=$(ls "/proc/$pid/task" | wc -l)
  keys "$name" -l "/voice"
  keys "$name" Enter
  wait_for_seen "$name" "Voice mode · speak, and it answers when you stop"
  wait_for_seen "$name" "Space: done speaking, or cut the answer short · M: mute · Esc: stop the answer, or leave voice mode"
  wait_for_seen "$name" "With speakers the microphone does not listen while the answer is read; /voice headphones listens throughout."
  wait_for "$name" "Listening "
  # The meter fills while the person speaks.
  filled=0
  for _ in $(seq 100); do
    screen "$name" | grep -q "Listening .*▮" && { filled=1; break; }
    sleep 0.05
  done
  ((filled)) || fail "$name: the meter never filled"
  wait_for_seen "$name" "› Please list the files in this folder."
  wait_for_seen "$name" "  spoken"
  wait_for_seen "$name" "Speaking"
  wait_for_seen "$name" "a.txt holds the notes"
  sleep 0.5
  wait_for "$name" "Listening "
  [[ $(requests | grep -c '^POST /api/workspaces/w1/transcription$') == 1 ]] ||
    fail "$name: not one transcription: $(requests | grep transcription)"
  grep -a -A1 -E '^POST /api/chats/[^/]+/stream$' "$log" | grep -q '"voice":true' ||
    fail "$name: the message was not sent as spoken"
  # The recording: 16 kHz mono 16-bit, from the utterance's length to 1.4 s more.
  python3 - "$work/$name/wavs/recording-1.wav" "$asked_bytes" <<'EOF' || fail "$name: the recording"
import struct, sys
data = open(sys.argv[1], 'rb').read()
channels, rate = struct.unpack('<HI', data[22:28])
bits = struct.unpack('<H', data[34:36])[0]
length = struct.unpack('<I', data[40:44])[0]
asked = int(sys.argv[2])
ok = (data[:4] == b'RIFF' and channels == 1 and rate == 16000 and bits == 16
      and asked <= length <= asked + 1.4 * 32000)
print('channels', channels, 'rate', rate, 'bits', bits, 'seconds', length / 32000, 'asked', asked / 32000)
sys.exit(0 if ok else 1)
EOF
  [[ "$(spoken_texts)" == "$want" ]] || fail "$name: speech asked for: $(spoken_texts)"
  requests | grep -q '^GET /api/sounds/chime.mp3$' || fail "$name: the chime was not fetched"
  # The speakers played the clips in that order: the square waves by their
  # heights (200 times the text's length), the chime between the third and
  # the last.
  python3 - "$work/$name/out.raw" <<'EOF' || fail "$name: what the speakers played"
import struct, sys
data = open(sys.argv[1], 'rb').read()
samples = struct.unpack('<%dh' % (len(data) // 2), data[:len(data) // 2 * 2])
runs, other, i = [], 0, 0
while i < len(samples):
    m = abs(samples[i]); j = i
    while j < len(samples) and abs(samples[j]) == m: j += 1
    if m and j - i >= 20:
        if other > 2000: runs.append('chime')
        other = 0
        if not runs or runs[-1] != m: runs.append(m)
    elif m:
        other += j - i
    i = j
print(runs)
sys.exit(0 if runs == [6800, 4800, 2200, 'chime', 7200] else 1)
EOF
  before=$(requests | wc -l)
  [[ -n "$before" ]] || before=0
  keys "$name" Escape
  wait_for_seen "$name" "Voice mode is off."
  wait_for "$name" "› "
  sleep 1
  fds="$(ls -l "/proc/$pid/fd" 2>/dev/null)"
  grep -q "once.raw" <<<"$fds" && fail "$name: the microphone's file is still open"
  grep -q "out.raw" <<<"$fds" && fail "$name: the speakers' file is still open"
  threads_after=$(ls "/proc/$pid/task" | wc -l)
  [[ $threads_after == "$threads_before" ]] || fail "$name: $threads_before threads before, $threads_after after"
  sleep 0.5
  # The footer's refreshes and the door's long polls still ask the server;
  # voice mode asks nothing more.
  requests | tail -n +$((before + 1)) | grep -vE '^(POST /graphql|GET /api/terminal/next)$' | grep -q . &&
    fail "$name: requests after leaving: $(requests | tail -n +$((before + 1)))"
fi

# --- Nothing of sound is loaded up to the first prompt, nor by /voice
# where the workspace has no transcription model.
name=loading
sound='libSDL2|libmpg123'
if voice_chat "$name" demo-voice-notranscription LD_DEBUG=files "LD_DEBUG_OUTPUT='$work/$name/ld'"; then
  cat "$work/$name"/ld.* 2>/dev/null | grep -Eq "file=.*($sound)" && fail "$name: sound loaded before /voice"
  keys "$name" -l "/voice"
  keys "$name" Enter
  wait_for_seen "$name" "This workspace has no transcription model, so voice mode has nothing to hear you with. An administrator of Home chooses one in the workspace's settings, as for the microphone in the browser."
  sleep 0.3
  ls "$work/$name"/ld.* >/dev/null 2>&1 || fail "$name: LD_DEBUG wrote nothing"
  cat "$work/$name"/ld.* 2>/dev/null | grep -Eq "file=.*($sound)" &&
    fail "$name: /voice loaded $(cat "$work/$name"/ld.* | grep -Eo "file=[^ ]*($sound)[^ ]*" | sort -u)"
  seen "$name" "Voice mode is off." && fail "$name: voice mode started"
fi

# --- No microphone, and an argument that is not headphones.
name=bogus
if voice_chat "$name" demo-voice SDL_AUDIODRIVER=bogus; then
  keys "$name" -l "/voice speakers"
  keys "$name" Enter
  wait_for_seen "$name" "/voice, or /voice headphones where the microphone cannot hear the speakers."
  keys "$name" -l "/talk"
  keys "$name" Enter
  wait_for_seen "$name" "No microphone: Audio target 'bogus' not available. Voice mode needs one this program can open - connected, allowed, and not held by another program."
fi

# --- Keys while listening, with a recording in the microphone's place:
# an arrow and Q do nothing, M and m mute and speak again, q leaves.
name=keys
if voice_chat "$name" demo-voice SDL_AUDIODRIVER=disk "SDL_DISKAUDIOFILE='$work/$name/out.raw'" \
  "LUMEDA_SHELL_MICROPHONE='$work/asked.wav'"; then
  keys "$name" -l "/voice"
  keys "$name" Enter
  wait_for_seen "$name" "› Please list the files in this folder."
  wait_for_seen "$name" "a.txt holds the notes"
  wait_for "$name" "Listening "
  # The same flow as from the sound card: the answer read aloud in order.
  [[ "$(spoken_texts)" == "$want" ]] || fail "$name: speech asked for: $(spoken_texts)"
  requests | grep -q '^GET /api/sounds/chime.mp3$' || fail "$name: the chime was not fetched"
  keys "$name" Up
  keys "$name" -l "Q"
  sleep 0.5
  seen "$name" "Voice mode is off." && fail "$name: an arrow or Q left voice mode"
  keys "$name" -l "M"
  wait_for "$name" "Muted · M to speak again"
  keys "$name" -l "m"
  wait_for "$name" "Listening "
  keys "$name" -l "q"
  wait_for_seen "$name" "Voice mode is off."
fi

exit $((failures > 0))
