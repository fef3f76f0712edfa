#!/usr/bin/env bash
# Builds the benchmarks in release mode and runs them: all of them, or the
# ones named (bench_markdown ...). Flags after "--" go to every benchmark.
#   scripts/bench.sh [bench_name...] [-- --benchmark_filter=...]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
names=()
while (($#)) && [[ $1 != "--" ]]; do
  names+=("$1")
  shift
done
[[ ${1:-} == "--" ]] && shift
if ((${#names[@]} == 0)); then
  for f in bench/bench_*.cpp; do names+=("$(basename "$f" .cpp)"); done
fi
# Tests stay on: some benchmarks drive the fake server, which lives with them.
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMEDA_BENCH=ON >/dev/null
cmake --build build-bench -j"${JOBS:-$(nproc)}" --target "${names[@]}"
for n in "${names[@]}"; do
  echo "== $n"
  "build-bench/bench/$n" "$@"
done
