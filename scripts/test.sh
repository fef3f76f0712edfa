#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test: the unit tests
# under AddressSanitizer and UndefinedBehaviorSanitizer first, the fuzz
# targets for a short while, then the whole suite in the normal build.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build-asan -G Ninja -DLUMEDA_SANITIZE=ON -DLUMEDA_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" >/dev/null
cmake --build build-asan -j"$jobs"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest -L unit -j"$jobs" --output-on-failure)

if [[ -x scripts/fuzz.sh ]]; then
  bash scripts/fuzz.sh "${LUMEDA_FUZZ_SECONDS:-20}"
fi

cmake -S . -B build -G Ninja >/dev/null
cmake --build build -j"$jobs"
cd build && ctest -j"$jobs" --output-on-failure
