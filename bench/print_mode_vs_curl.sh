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
if [[ ! -x "$build/lumeda" || ! -x "$build/tests/lumeda-fakeserver" ]]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target lumeda lumeda-fakeserver
fi

work="$(mktemp -d)"
server_pid=
finish() {
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  [[ -n $server_pid ]] && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# shellcheck source=../tests/support/terminal.sh
source tests/support/terminal.sh
LUMEDA_FAKESERVER_BIN="$build/tests/lumeda-fakeserver" start_fake_server demo-large "$work/url"
export LUMEDA_SHELL_CONFIG="$work/lumeda-shell.json"
export LUMEDA_SHELL_UPDATES=off
"$build/lumeda" login "$url" --token lmd_demo >/dev/null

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
