#!/usr/bin/env bash
# Sets up the machine, builds the Shell and the fake Lumeda server, and shows
# the Shell at work on loopback: the fake server serves its demo world, the
# Shell signs in to it in a temporary configuration and opens the interactive
# chat (an agent thinks, calls a tool, runs a harmless command on this
# computer through the terminal door and answers in markdown). With -p and a
# message it answers that one message in print mode instead. The server is
# stopped and the configuration removed at the end.
#   scripts/run.sh [-p "message"]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$(nproc)" --target lumeda lumeda-fakeserver

work="$(mktemp -d)"
server_pid=
finish() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap finish EXIT

# shellcheck source=../tests/support/terminal.sh
source tests/support/terminal.sh
LUMEDA_FAKESERVER_BIN=./build/tests/lumeda-fakeserver start_fake_server world "$work/url" ||
  { echo "The fake server did not start." >&2; exit 1; }

export LUMEDA_SHELL_CONFIG="$work/lumeda-shell.json"
# The demo world has a release on offer: the status row shows it and
# /update tries it (and refuses it: no release key signed it).
export LUMEDA_SHELL_UPDATE_URL="$url"
./build/lumeda login "$url" --token lmd_demo
if [[ $# -gt 0 ]]; then
  # -p "message" (or --print, or the message alone) answers one message.
  if [[ $1 == -p || $1 == --print ]]; then shift; fi
  ./build/lumeda --workspace Home -p "${1:-Show me around, please.}"
else
  # Not exec: the server is stopped and the configuration removed afterwards.
  ./build/lumeda --workspace Home
fi
