#!/usr/bin/env bash
# The soak: many turns (default 1000) through the whole interactive session
# against the fake server's soak world, in the sanitizer build. Each turn
# thinks and calls tools, every tenth runs a local command on this computer,
# every hundredth follows a window resize. It fails on a leak or any other
# sanitizer report, on a thread left running after a turn, and on a
# transcript beyond its cap; at the end it prints its figures (turn times,
# threads, peak memory after 100 turns and at the end). The test command runs
# the same test with 50 turns.
#   scripts/soak.sh [turns]
# LUMEDA_SOAK_BUILD names another build folder: "build", the run command's
# optimised build without sanitizers, gives memory figures free of theirs.
# LUMEDA_SOAK_LINES sets the list lines of each answer (default 200).
set -euo pipefail
cd "$(dirname "$0")/.."
turns=${1:-1000}
build=${LUMEDA_SOAK_BUILD:-build-asan}
bash scripts/setup.sh
if [[ $build == build-asan ]]; then
  cmake -S . -B build-asan -G Ninja -DLUMEDA_SANITIZE=ON -DLUMEDA_BENCH=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" >/dev/null
else
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" -j"${LUMEDA_SOAK_JOBS:-$(nproc)}" --target soak_it
ASAN_OPTIONS=detect_leaks=1 LUMEDA_SOAK_TURNS="$turns" \
  "$build/tests/soak_it" --gtest_filter='SoakTest.*'
