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
# shellcheck source=world.sh
source bench/world.sh
bench_world demo
python3 bench/pty_session.py idle "$(realpath "$build/lumeda")" "$seconds"
