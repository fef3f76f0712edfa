#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test. One build serves
# all tiers: it carries AddressSanitizer and UndefinedBehaviorSanitizer, so
# the unit, integration and terminal tests all run with memory and
# undefined-behaviour checks (leaks included). It is unoptimised with line
# tables only: that halves the build time, and the tests are quick either
# way. The benchmarks are left out, as no test runs them (LUMEDA_BENCH=ON
# here builds them, as every build configured without the option does). The fuzz
# targets run for a short while in their own clang build before the tests,
# so that the output ends with CTest's summary.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase's start is stamped, so a slow run's log shows where the time went.
phase() { echo "== $(date -u +%H:%M:%S) $*"; }
phase "set-up"
bash scripts/setup.sh
jobs=$(nproc)

phase "sanitizer build on $jobs cores"
cmake -S . -B build-asan -G Ninja -DLUMEDA_SANITIZE=ON -DLUMEDA_BENCH="${LUMEDA_BENCH:-OFF}" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O0 -g1" >/dev/null
cmake --build build-asan -j"$jobs"

# Nothing else runs meanwhile, so every core fuzzes.
fuzz=0
if [[ -x scripts/fuzz.sh ]]; then
  phase "fuzz build and runs"
  LUMEDA_FUZZ_JOBS="${LUMEDA_FUZZ_JOBS:-$jobs}" bash scripts/fuzz.sh "${LUMEDA_FUZZ_SECONDS:-10}" || fuzz=$?
fi

phase "tests"
cd build-asan
# Four slots of the "cpu" resource per core: a test that computes takes four,
# one that mostly waits (a terminal's) fewer, so waiting tests run side by
# side beyond the core count while computing ones never outnumber the cores.
slots=$((jobs * 4))
printf '{"version": {"major": 1, "minor": 0}, "local": [{"cpu": [{"id": "cores", "slots": %d}]}]}\n' \
  "$slots" >resources.json
tests=0
ASAN_OPTIONS=detect_leaks=1 ctest -j"$slots" --resource-spec-file resources.json \
  --output-on-failure || tests=$?
if ((fuzz != 0)); then
  echo "A fuzz target failed (its report is above, the input in build-fuzz/findings/)." >&2
  exit "$fuzz"
fi
exit "$tests"
