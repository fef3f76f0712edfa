#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time
# (default 20 s). Seeds come from tests/fuzz/corpus/<name>; what the fuzzer
# finds new stays in a scratch copy, so the committed corpus stays small.
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-20}
shift || true
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DLUMEDA_FUZZ=ON -DLUMEDA_TESTS=OFF \
  -DLUMEDA_BENCH=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=("$@")
if ((${#targets[@]} == 0)); then
  for f in tests/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi
cmake --build build-fuzz -j"$(nproc)" --target "${targets[@]}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for t in "${targets[@]}"; do
  name=${t#fuzz_}
  mkdir -p "$scratch/$name"
  [[ -d tests/fuzz/corpus/$name ]] && cp -r "tests/fuzz/corpus/$name/." "$scratch/$name/"
  echo "fuzz $name: ${seconds}s"
  (cd "$scratch" && "$OLDPWD/build-fuzz/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=4096 -print_final_stats=1 "$scratch/$name" 2>"$scratch/$name.log") || {
    tail -50 "$scratch/$name.log"
    echo "fuzz $name failed"
    exit 1
  }
  grep -E 'stat::number_of_executed_units' "$scratch/$name.log" || true
done
