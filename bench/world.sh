# Sourced by the benchmark scripts from the repository's root once $build is
# set: builds the Shell and the fake server there (a release build) when
# either is missing, makes $work, and at the end stops the fake server, runs
# `bench_finish` if the script defines one, and removes $work.
# bench_world SCENARIO: the fake server on SCENARIO, and the Shell signed in
# to it with the token, in $work/lumeda-shell.json with updates off and
# $work as its home.

if [[ ! -x "$build/lumeda" || ! -x "$build/tests/lumeda-fakeserver" ]]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target lumeda lumeda-fakeserver
fi

work="$(mktemp -d)"
server_pid=
finish() {
  if declare -F bench_finish >/dev/null; then bench_finish || true; fi
  [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null
  [[ -n $server_pid ]] && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT

# shellcheck source=../tests/support/terminal.sh
source tests/support/terminal.sh

bench_world() {
  LUMEDA_FAKESERVER_BIN="$build/tests/lumeda-fakeserver" start_fake_server "$1" "$work/url"
  export LUMEDA_SHELL_CONFIG="$work/lumeda-shell.json"
  export LUMEDA_SHELL_UPDATES=off
  export HOME="$work"
  "$build/lumeda" login "$url" --token lmd_demo >/dev/null
}
