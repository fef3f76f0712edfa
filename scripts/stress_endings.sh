#!/usr/bin/env bash
# Ends `lumeda -p` by SIGINT, SIGTERM or SIGHUP at random moments around the
# door handing out a job (half of them in the first 20 ms after it), RUNS
# times (default 500): half on a quiet machine, half with every core kept
# busy. Each run must end within 2 s of its signal and leave no command of
# its own running. Not part of the test command: it takes minutes.
#   scripts/stress_endings.sh [runs]
# LUMEDA_STRESS_BUILD names the build folder (default build-asan, the
# sanitizer build, where the hand-over is slowest).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-500}
build=${LUMEDA_STRESS_BUILD:-build-asan}
cmake --build "$build" -j4 --target ending_stress lumeda >/dev/null
stress="$build/tests/ending_stress"
quiet=$((runs / 2))
loaded=$((runs - quiet))

echo "quiet machine: $quiet runs"
ok=0
"$stress" "$build/lumeda" "$quiet" 4 || ok=1

echo "every core busy: $loaded runs"
burners=()
trap 'for p in "${burners[@]}"; do kill "$p" 2>/dev/null; done' EXIT
for _ in $(seq "$(nproc)"); do
  (while :; do :; done) &
  burners+=("$!")
done
"$stress" "$build/lumeda" "$loaded" 4 || ok=1
for p in "${burners[@]}"; do kill "$p" 2>/dev/null; done
burners=()
exit "$ok"
