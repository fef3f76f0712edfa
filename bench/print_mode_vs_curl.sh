#!/usr/bin/env bash
# `lumeda -p` against the fake server streaming about 1 MB of answer in many
# small events, beside `curl -N` reading the same stream: wall time and peak
# memory (maximum resident set) of each, run side by side, several rounds.
#   bench/print_mode_vs_curl.sh [rounds] [build-dir]
# The build directory defaults to build-bench (a release build).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-5}"
build="${2:-build-bench}"
# shellcheck source=world.sh
source bench/world.sh
bench_world demo-large

# measure NAME COMMAND...: one round; prints "seconds kilobytes bytes-out".
measure() {
  local name="$1"
  shift
  /usr/bin/time -f "%e %M" -o "$work/$name.time" "$@" >"$work/$name.out" 2>/dev/null
  echo "$(cat "$work/$name.time") $(stat -c %s "$work/$name.out")"
}

printf '%-10s %6s %12s %12s %12s\n' "round" "" "wall s" "peak RSS KB" "stdout bytes"
for round in $(seq "$rounds"); do
  read -r s kb bytes < <(measure lumeda "$build/lumeda" -p "Stream a megabyte, please.")
  printf '%-10s %6s %12s %12s %12s\n' "$round" lumeda "$s" "$kb" "$bytes"
  read -r s kb bytes < <(measure curl curl -sN -X POST -H "Content-Type: application/json" \
    -H "Authorization: Bearer lmd_demo" -H "Accept: text/event-stream" \
    -d '{"text":"Stream a megabyte, please.","attachmentIds":[],"voice":false}' \
    "$url/api/chats/c1/stream")
  printf '%-10s %6s %12s %12s %12s\n' "$round" curl "$s" "$kb" "$bytes"
done
