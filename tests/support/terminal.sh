# Sourced by the terminal tests (tests/terminal/*.sh): the failure count, a
# new user's home, running the executable on plain streams, and starting the
# fake server. Each script sets $work to its own temporary folder first.

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# fresh_home: a home of its own below $work, and nothing from the machine's
# configuration, trace or update settings.
fresh_home() {
  export HOME="$work/home"
  mkdir -p "$HOME"
  unset XDG_CONFIG_HOME APPDATA LUMEDA_SHELL_TRACE
  export LUMEDA_SHELL_UPDATES=off
}

# run ARGS... (standard input from $input, default none): sets $out, $err
# and $code.
input=/dev/null
run() {
  "$LUMEDA_BIN" "$@" >"$work/out" 2>"$work/err" <"$input"
  code=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

# start_fake_server SCENARIO FILE [ROUNDS]: starts the fake server in the
# background with its standard output in FILE and waits (ROUNDS tenths of a
# second at most, default 100) for the address it prints first. Sets
# $server_pid and $url; fails if no address came.
start_fake_server() {
  "$LUMEDA_FAKESERVER_BIN" --scenario "$1" >"$2" 2>"$2.err" &
  server_pid=$!
  for _ in $(seq "${3:-100}"); do
    url="$(head -n1 "$2" 2>/dev/null || true)"
    [[ $url == http* ]] && return 0
    sleep 0.1
  done
  return 1
}
