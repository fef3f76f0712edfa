#!/usr/bin/env bash
# Sets up the machine, builds the Shell and the fake Lumeda server, and shows
# the Shell at work on loopback: the fake server serves its demo world, the
# Shell signs in to it in a temporary configuration and opens the interactive
# chat (an agent thinks, calls a tool, runs a harmless command on this
# computer through the terminal door and answers in markdown). The chat starts
# in a small git repository with an uncommitted change, made in the temporary
# folder for /review, and /voice hears a short recording made with espeak-ng
# in place of the microphone. With -p and a message it answers that one
# message in print mode instead. The server is stopped and the temporary
# folder removed at the end.
#   scripts/run.sh [-p "message"]
# Set-up, build and sign-in say what they do on standard error, so standard
# output holds only what the Shell prints (with -p: the answer alone).
# LUMEDA_BUILD_DIR names another build folder than build/.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${LUMEDA_BUILD_DIR:-build}"
[[ $build == /* ]] || build="$root/$build"

# The package check takes about a second: it is skipped while its stamp is
# newer than the package list and than the machine's package database.
stamp="$build/.setup-passed"
if ! [[ -f $stamp && $stamp -nt scripts/setup.sh && $stamp -nt /var/lib/dpkg/status ]]; then
  bash scripts/setup.sh >&2
  mkdir -p "$build"
  touch "$stamp"
fi
# A configured build reconfigures itself when a CMake file changes.
[[ -f $build/build.ninja ]] || cmake -S . -B "$build" -G Ninja >&2
cmake --build "$build" -j"$(nproc)" --target lumeda lumeda-fakeserver >&2
lumeda="$build/lumeda"

work="$(mktemp -d)"
server_pid=
voice_pid=
finish() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  [[ -z $voice_pid ]] || wait "$voice_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

# shellcheck source=../tests/support/terminal.sh
source tests/support/terminal.sh
LUMEDA_FAKESERVER_BIN="$build/tests/lumeda-fakeserver" start_fake_server world "$work/url" ||
  { echo "The fake server did not start." >&2; exit 1; }

export LUMEDA_SHELL_CONFIG="$work/lumeda-shell.json"
# The demo world has a release on offer: the status row shows it and
# /update tries it (and refuses it: no release key signed it).
export LUMEDA_SHELL_UPDATE_URL="$url"
"$lumeda" login "$url" --token lmd_demo >&2

if [[ $# -gt 0 ]]; then
  # -p "message" (or --print, or the message alone) answers one message.
  if [[ $1 == -p || $1 == --print ]]; then shift; fi
  code=0
  "$lumeda" --workspace Home -p "${1:-Show me around, please.}" || code=$?
  exit "$code"
fi

# What /voice hears: a sentence spoken by espeak-ng, made while the chat
# starts (it is read only when /voice opens the microphone). A
# LUMEDA_SHELL_MICROPHONE given to this script is kept (empty: the real one).
if [[ -z ${LUMEDA_SHELL_MICROPHONE+set} ]] && command -v espeak-ng >/dev/null; then
  export LUMEDA_SHELL_MICROPHONE="$work/microphone.wav"
  espeak-ng -w "$LUMEDA_SHELL_MICROPHONE" "Please list the files in this folder." >/dev/null 2>&1 &
  voice_pid=$!
fi
# What /review reviews: a repository whose last change is not committed.
repo="$work/stats"
mkdir -p "$repo"
(
  cd "$repo"
  git() { command git -c user.name="Lumeda demo" -c user.email=demo@example.invalid -c commit.gpgsign=false "$@"; }
  git init -q -b main .
  printf 'def total(numbers):\n    return sum(numbers)\n' >stats.py
  git add stats.py
  git commit -q -m "Add total"
  printf 'def total(numbers):\n    return sum(numbers)\n\n\ndef mean(numbers):\n    return total(numbers) / len(numbers)\n' >stats.py
) >&2
cd "$repo"
# Not exec: the server is stopped and the temporary folder removed afterwards.
"$lumeda" --workspace Home
