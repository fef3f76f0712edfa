# Sourced by the terminal tests (tests/terminal/*.sh): the failure count, a
# new user's home, running the executable on plain streams, starting the fake
# server, and sessions in tmux. Each script sets $work to its own temporary
# folder first, and $sock to its own tmux socket name before using tmux.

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

# tmux: one session per check, $tmux_width x $tmux_height, UTF-8; it stays
# open after the command, showing "EXIT=<code>".
tmux_width=100
tmux_height=30
screen() { tmux -L "$sock" capture-pane -p -t "$1"; }
# The server keeps a window whose command died on screen: a crash then
# leaves its last words for the failure report instead of "no server
# running" (the server would otherwise end with its last window).
tmux_conf() {
  local conf="$work/tmux.conf"
  [[ -f $conf ]] || echo "set -g remain-on-exit on" >"$conf"
  echo "$conf"
}
start() {  # name command...
  local name="$1"
  shift
  tmux -L "$sock" -f "$(tmux_conf)" -u new-session -d -s "$name" -x "$tmux_width" -y "$tmux_height" \
    "$*; echo EXIT=\$?; sleep 60"
}
keys() { tmux -L "$sock" send-keys -t "$@"; }
# wait_for NAME TEXT: until the screen shows TEXT, looking every 50 ms at most
# $wait_rounds times (the screen's trailing blanks are not kept, so neither
# are TEXT's).
wait_rounds=100
# settled NAME: the window stopped changing (the same for half a second),
# so a check after a burst of resizes reads the last repaint, not one before it.
settled() {
  local before now
  before="$(screen "$1" 2>&1)"
  for _ in $(seq 40); do
    sleep 0.5
    now="$(screen "$1" 2>&1)"
    [[ "$now" == "$before" ]] && return 0
    before="$now"
  done
  fail "$1: never stopped changing"
  return 1
}

wait_for() {
  local want="${2%"${2##*[! ]}"}" shown
  for _ in $(seq "$wait_rounds"); do
    if ! shown="$(screen "$1" 2>&1)"; then
      # No window to wait on: say so once instead of at every look.
      fail "$1: the window is gone ($shown)"
      return 1
    fi
    grep -qF -- "$want" <<<"$shown" && return 0
    sleep 0.05
  done
  fail "$1: never showed '$2':"
  screen "$1"
  return 1
}

# The chat's scripts: each keeps $work, a $servers array its clean-up stops,
# and $LUMEDA_BIN.
# chat_world: the start of a chat script, after $work and $sock are set: no
# fake server yet, a new user's home, and at the end the tmux server, every
# fake server started by `serve` and $work go.
chat_world() {
  servers=()
  trap 'tmux -L "$sock" kill-server 2>/dev/null; for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done; rm -rf "$work"' EXIT
  fresh_home
}

# serve SCENARIO: a fake server of its own; sets $url and $log.
serve() {
  log="$work/$1-$RANDOM.log"
  local started=0
  LUMEDA_FAKESERVER_LOG="$log" start_fake_server "$1" "$work/$1-$RANDOM.url" 100 && started=1
  servers+=("$server_pid")
  ((started)) && return 0
  echo "the fake server did not start"
  exit 1
}

# signed_in NAME: a configuration of its own, signed in to $url with the token.
signed_in() {
  cfg="$work/$1/lumeda-shell.json"
  mkdir -p "$work/$1"
  LUMEDA_SHELL_CONFIG="$cfg" "$LUMEDA_BIN" login "$url" --token lmd_demo >/dev/null 2>&1 ||
    fail "$1: the sign-in failed"
}

# chat NAME [ARGS...]: the chat in its own window, on the configuration $cfg.
chat() {
  local name="$1"
  shift
  start "$name" env "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'" "$@"
}

# For the chat's turns (after serve and chat):
# type_paced NAME TEXT: one key at a time, 20 ms apart, as a person types.
type_paced() {
  local text="$2" i
  for ((i = 0; i < ${#text}; i++)); do
    keys "$1" -l "${text:i:1}"
    sleep 0.02
  done
}
# wait_gone NAME TEXT: until the screen no longer shows TEXT.
wait_gone() {
  for _ in $(seq "$wait_rounds"); do
    screen "$1" | grep -qF -- "$2" || return 0
    sleep 0.05
  done
  fail "$1: still shows '$2'"
  return 1
}
# wait_log TEXT: until the request log $log holds TEXT.
wait_log() {
  for _ in $(seq "$wait_rounds"); do
    grep -qF -- "$1" "$log" && return 0
    sleep 0.05
  done
  fail "the log never held '$1'"
  return 1
}
# The log holds an upload's bytes once a picture was sent: -a keeps grep
# printing its lines instead of "binary file matches".
# The bodies of the turns' stream posts in $log, one line each, in order.
streamed() { grep -a -A1 -E '^POST /api/chats/[^ ]+/stream' "$log" | grep -avE '^(POST|--)'; }
# The GraphQL calls of an operation in $log ("Name {variables}"), in order.
graphql_calls() { grep -a -A1 '^POST /graphql' "$log" | grep -aE "^  $1 " | sed 's/^  //'; }
# The screen with the rows that scrolled off above it.
scrollback() { tmux -L "$sock" capture-pane -p -S -500 -t "$1"; }
# The prompt's line: the last row that starts with "› ".
prompt_row() { screen "$1" | grep -E '^›( |$)' | tail -n1; }
# stop_answer NAME: Ctrl+C twice ends whatever answer runs.
stop_answer() {
  keys "$1" C-c
  sleep 0.1
  keys "$1" C-c
  wait_for "$1" "Stopped waiting for the answer."
}
# leave_chat NAME: /exit from a prompt with nothing running; the chat ends with 0.
leave_chat() {
  keys "$1" C-u
  type_paced "$1" "/exit"
  keys "$1" Enter
  wait_for "$1" "EXIT=0"
}

# The slash commands' scripts: what a window showed over time, a command
# line and its answer, the configuration file's keys, the server's queries
# and a browser opener that notes what it is given.
# seen NAME: everything the window showed, the rows that scrolled off
# included, with wrapped rows joined into their lines.
seen() { tmux -L "$sock" capture-pane -p -J -S -3000 -t "$1"; }
seen_count() { seen "$1" | grep -cF -- "$2"; }
# wait_seen NAME TEXT [N]: until TEXT was shown at least N times (default 1).
wait_seen() {
  for _ in $(seq "$wait_rounds"); do
    (($(seen_count "$1" "$2") >= ${3:-1})) && return 0
    sleep 0.05
  done
  fail "$1: never showed '$2' ${3:-1} time(s)"
  seen "$1" | tail -n 25
  return 1
}
# run_line NAME LINE TEXT: types LINE (nothing when empty) and Enter, then
# waits until TEXT is shown once more than before.
run_line() {
  local n
  n="$(seen_count "$1" "$3")"
  [[ -n $2 ]] && keys "$1" -l "$2"
  keys "$1" Enter
  wait_seen "$1" "$3" $((n + 1))
}
# after_last NAME LINE: the lines shown after the last LINE (an exact line),
# empty ones kept, trailing blanks dropped.
after_last() {
  seen "$1" | sed 's/ *$//' | awk -v want="$2" '$0 == want { out = ""; on = 1; next } on { out = out $0 "\n" } END { printf "%s", out }'
}
# setting KEY: the key of the configuration file $cfg, as JSON.
setting() { python3 -c 'import json,sys; print(json.dumps(json.load(open(sys.argv[1])).get(sys.argv[2])))' "$cfg" "$1"; }
# wait_setting KEY VALUE: until the file's KEY is VALUE (JSON).
wait_setting() {
  for _ in $(seq 100); do
    [[ "$(setting "$1")" == "$2" ]] && return 0
    sleep 0.05
  done
  fail "the file's $1 is $(setting "$1"), not $2"
}
# queries: the queries $log holds, one "Operation {variables}" line each.
queries() { grep -a -A1 '^POST /graphql' "$log" | grep -avE '^(POST|--)' | sed 's/^  //'; }
# wait_query TEXT: until a query line holds TEXT.
wait_query() {
  for _ in $(seq 200); do
    queries | grep -qF -- "$1" && return 0
    sleep 0.05
  done
  fail "no query with '$1': $(queries | tail -n 5)"
}
# stub_opener: an xdg-open in $work/bin that notes each address it is given
# in $opened, one a line; put $work/bin first on the search path.
stub_opener() {
  opened="$work/opened"
  mkdir -p "$work/bin"
  cat >"$work/bin/xdg-open" <<EOF
#!/bin/sh
printf '%s\n' "\$*" >>'$opened'
EOF
  chmod +x "$work/bin/xdg-open"
}
opened_lines() { cat "$opened" 2>/dev/null; }
# wait_opened ADDRESS: until the opener was given ADDRESS.
wait_opened() {
  for _ in $(seq 100); do
    grep -qxF -- "$1" "$opened" 2>/dev/null && return 0
    sleep 0.05
  done
  fail "the opener was not given $1: $(opened_lines)"
}

# For the chat's start and end: the Shell's process in a window, and one row of it.
shell_pid() { pgrep -P "$(tmux -L "$sock" display-message -p -t "$1" '#{pane_pid}')" -f "$LUMEDA_BIN" | head -n1; }
row() { screen "$1" | sed -n "$2p"; }
# restored NAME: after the Shell ended, the terminal is as it was: line
# editing, echo and signal keys on, and output scrolls to the last row.
restored() {
  keys "$1" C-c
  sleep 0.2
  keys "$1" -l "clear; stty -a | tr ' ;' '\n\n' | grep -xE -- '-?(icanon|echo|isig)' | sort | tr '\n' ' '; echo"
  keys "$1" Enter
  wait_for "$1" "icanon" || return
  screen "$1" | grep -qE -- '(^| )-(icanon|echo|isig)( |$)' && fail "$1: the terminal settings were not restored"
  screen "$1" | grep -qE "^echo icanon isig" || fail "$1: icanon, echo, isig not all on"
  keys "$1" -l "clear; seq 1 60"
  keys "$1" Enter
  wait_for "$1" "60"
  sleep 0.3
  # 60 on the last row but the one the shell's next prompt takes.
  local height
  height="$(tmux -L "$sock" display-message -p -t "$1" '#{pane_height}')"
  [[ "$(row "$1" $((height - 1)))" == "60" ]] ||
    fail "$1: 60 is not at the foot (scroll margins left?): '$(row "$1" $((height - 1)))'"
}
