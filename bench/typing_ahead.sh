#!/usr/bin/env bash
# Typing ahead and pasting, in CPU seconds of the Shell on a pseudo-terminal
# (100x30) against the local fake server: KiB typed ahead as fast as the
# terminal takes them during a turn whose answer is held (the goal: 200 KiB
# within 1 s), and one bracketed paste of MiB at the prompt (the goal: 5 MiB
# within 2 s). Each is measured from the first key until the Shell shows a
# word typed after them all.
#   bench/typing_ahead.sh [typed-KiB] [pasted-KiB] [build-dir]
# The build directory defaults to build-bench (a release build).
set -euo pipefail
cd "$(dirname "$0")/.."
typed="${1:-200}"
pasted="${2:-5120}"
build="${3:-build-bench}"
# shellcheck source=world.sh
source bench/world.sh
bench_world turns-held
python3 bench/pty_session.py ahead "$(realpath "$build/lumeda")" "$typed"
python3 bench/pty_session.py paste "$(realpath "$build/lumeda")" "$pasted"
