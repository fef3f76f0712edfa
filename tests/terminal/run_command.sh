#!/usr/bin/env bash
# The README's run command in print mode, on the build the tests use (so it
# has nothing to build): `scripts/run.sh -p MESSAGE` prints on standard
# output exactly what `lumeda --workspace Home -p MESSAGE` prints there,
# signed in to the demo world, and nothing of its set-up, build or sign-in,
# which go to standard error; a second run with nothing to do says nothing
# on standard output either.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
: "${LUMEDA_BUILD_DIR:?LUMEDA_BUILD_DIR names the build folder of both}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
source_dir="$(cd "$(dirname "$0")/../.." && pwd)"
server_pid=
trap '[[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
fresh_home
message="Show me around, please."

# What the Shell itself prints, signed in to the demo world by hand.
start_fake_server world "$work/url" || { echo "the fake server did not start"; exit 1; }
export LUMEDA_SHELL_CONFIG="$work/lumeda-shell.json"
"$LUMEDA_BIN" login "$url" --token lmd_demo >/dev/null 2>&1 </dev/null || fail "signing in failed"
timeout 120 "$LUMEDA_BIN" --workspace Home -p "$message" >"$work/expected" 2>/dev/null </dev/null ||
  fail "lumeda -p failed"
kill "$server_pid" 2>/dev/null
wait "$server_pid" 2>/dev/null
server_pid=
unset LUMEDA_SHELL_CONFIG
# The answer holds the tool lines and the command's output.
for text in "hello from the demo" "More at the Lumeda site"; do
  grep -qF -- "$text" "$work/expected" || fail "lumeda -p printed no '$text': $(cat "$work/expected")"
done

untimed() { sed -E 's/^([✓✗] .*) · ([0-9]+\.[0-9]s|[0-9]+m [0-9]+s) · /\1 · (time) · /'; }
# The same through the run command, twice.
for run in first second; do
  code=0
  timeout 300 bash "$source_dir/scripts/run.sh" -p "$message" >"$work/$run.out" 2>"$work/$run.err" </dev/null ||
    code=$?
  ((code == 0)) || fail "$run run: exit $code: $(tail -n 20 "$work/$run.err")"
  # A tool line's duration is all that may differ between two answers.
  diffs="$(diff <(untimed <"$work/expected") <(untimed <"$work/$run.out"))" ||
    fail "$run run: standard output differs from lumeda -p's: $diffs"
done
((failures == 0)) && echo "run_command: ok"
exit $((failures > 0))
