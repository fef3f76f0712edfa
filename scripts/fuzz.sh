#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (default 20 s), several side by side. Seeds come from
# tests/fuzz/corpus/<name>; what the fuzzer finds new stays in a scratch copy,
# so the committed corpus stays small. An input that crashes, hangs or runs
# out of memory is kept in <build>/findings/<name>/ and fails the run.
#   scripts/fuzz.sh [seconds] [target...]
# LUMEDA_FUZZ_BUILD names the build folder (default build-fuzz);
# LUMEDA_FUZZ_JOBS how many targets run at once (default half the cores).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
build=${LUMEDA_FUZZ_BUILD:-build-fuzz}
jobs=${LUMEDA_FUZZ_JOBS:-$(( $(nproc) / 2 ))}
((jobs >= 1)) || jobs=1
# Optimised a little and with line tables only, as fuzzers are usually
# built: the code runs about as fast as with full optimisation, reports still
# name files and lines, and the build takes far less time.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DLUMEDA_FUZZ=ON -DLUMEDA_TESTS=OFF \
  -DLUMEDA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
root=$PWD
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

run_one() {
  local t=$1 name=${1#fuzz_}
  mkdir -p "$scratch/$name" "$scratch/$name.out"
  [[ -d tests/fuzz/corpus/$name ]] && cp -r "tests/fuzz/corpus/$name/." "$scratch/$name/"
  local rc=0
  (cd "$scratch" && "$root/$build/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix="$scratch/$name.out/" \
    "$scratch/$name" 2>"$scratch/$name.log") || rc=$?
  echo "$rc" >"$scratch/$name.rc"
}

echo "== $(date -u +%H:%M:%S) fuzzing ${#targets[@]} targets, $jobs at a time"
for t in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do wait -n || true; done
  echo "fuzz ${t#fuzz_}: ${seconds}s"
  run_one "$t" &
done
wait

failed=0
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  runs=$(grep -oE 'stat::number_of_executed_units: *[0-9]+' "$scratch/$name.log" | grep -oE '[0-9]+$' || true)
  if [[ $(cat "$scratch/$name.rc") != 0 ]]; then
    tail -40 "$scratch/$name.log"
    mkdir -p "$build/findings/$name"
    cp "$scratch/$name.out/." "$build/findings/$name/" -r 2>/dev/null || true
    echo "fuzz $name failed; the input is kept in $build/findings/$name/"
    failed=1
  else
    echo "fuzz $name: ${runs:-?} runs, nothing found"
  fi
done
exit "$failed"
