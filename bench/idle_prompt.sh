#!/usr/bin/env bash
# The interactive chat idle at its prompt on a pseudo-terminal (100x30)
# against the local fake server's demo world, signed in with a token: the
# CPU time it uses over the given seconds (the goal: at most 0.5 % of one
# core, no busy polling), its resident memory at the start and the end (no
# growth; at most 20 MiB), and whether any sound library is mapped (voice's
# libraries wait for /voice).
#   bench/idle_prompt.sh [seconds] [build-dir]
# The build directory defaults to build-bench (a release build).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build="${2:-build-bench}"
if [[ ! -x "$build/lumeda" || ! -x "$build/tests/lumeda-fakeserver" ]]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"${JOBS:-3}" --target lumeda lumeda-fakeserver
fi

work="$(mktemp -d)"
server_pid=
finish() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  [[ -n $server_pid ]] && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# shellcheck source=../tests/support/terminal.sh
source tests/support/terminal.sh
LUMEDA_FAKESERVER_BIN="$build/tests/lumeda-fakeserver" start_fake_server demo "$work/url"
export LUMEDA_SHELL_CONFIG="$work/lumeda-shell.json"
export LUMEDA_SHELL_UPDATES=off
"$build/lumeda" login "$url" --token lmd_demo >/dev/null
python3 bench/pty_session.py idle "$(realpath "$build/lumeda")" "$seconds"
