#!/usr/bin/env bash
# Turn to prompt: the interactive chat on a pseudo-terminal (100x30) against
# the local fake server's soak world, turns one after another in one
# session; each timed from the answer's last line on the screen to the
# prompt drawn again. Prints the median and the 95th percentile in ms.
#   bench/turn_to_prompt.sh [turns] [build-dir]
# The build directory defaults to build-bench (a release build).
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-100}"
build="${2:-build-bench}"
# shellcheck source=world.sh
source bench/world.sh
bench_world soak
python3 bench/pty_session.py turns "$build/lumeda" "$count"
