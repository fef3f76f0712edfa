#!/usr/bin/env bash
# The session ended or stopped by signals from outside, with the real
# executable against the fake server's held answers in tmux (100x30, updates
# off). Terminate, hang-up and quit at the prompt with text typed, with the
# slash list open and while an answer streams: the signal's exit code, no
# status, key-hint, prompt or list row left, nothing drawn under the shell's
# next line, the pty's last bytes leaving bracketed paste off, the cursor
# shown and scrolling over the whole screen, and `stty -a` as before. Then a
# stop (kill -TSTP) under a job-control shell: the terminal is cooked and
# whole while the Shell is stopped, and the session goes on after `fg`.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-signals-$$"
chat_world
wait_rounds=400

raw() { cat "$work/$1.raw" 2>/dev/null; }
# last_of NAME REGEX: the last match of REGEX in the window's raw bytes.
last_of() { raw "$1" | grep -aoE -- "$2" | tail -n1; }
# launch NAME COMMAND: a window whose bytes are kept in $work/NAME.raw; the
# command waits a little so that no byte goes out before the pipe is there.
launch() {
  local name="$1"
  shift
  tmux -L "$sock" -f "$(tmux_conf)" -u new-session -d -s "$name" -x "$tmux_width" \
    -y "$tmux_height" "sleep 0.5; $*"
  tmux -L "$sock" pipe-pane -o -t "$name" "cat >>'$work/$name.raw'"
}
pane_flag() { tmux -L "$sock" display-message -p -t "$1" "#{$2}"; }
pane_tty() { tmux -L "$sock" display-message -p -t "$1" '#{pane_tty}'; }
esc=$'\x1b'
# lumeda_pid NAME: the Shell's process in the window's session.
lumeda_pid() {
  local leader pid
  leader="$(tmux -L "$sock" display-message -p -t "$1" '#{pane_pid}')"
  for _ in $(seq 100); do
    pid="$(pgrep -s "$leader" -x lumeda | head -n1)"
    [[ -n $pid ]] && break
    sleep 0.05
  done
  echo "$pid"
}

serve turns-held

# --- Terminate, hang-up and quit in three phases, all windows side by side.
phases=(prompt slash stream)
signals=(TERM HUP QUIT)
declare -A codes=([TERM]=143 [HUP]=129 [QUIT]=131)
names=()
for phase in "${phases[@]}"; do
  for sig in "${signals[@]}"; do
    name="$phase-$sig"
    names+=("$name")
    signed_in "$name"
    launch "$name" "cd '$work/$name'; stty -a >before; env LUMEDA_SHELL_CONFIG='$cfg' '$LUMEDA_BIN'; echo EXIT=\$?; stty -a >after; sleep 60"
  done
done
for name in "${names[@]}"; do
  wait_for "$name" "Workspace Home · agent Coder" && wait_for "$name" "› "
done
for name in "${names[@]}"; do
  case "${name%-*}" in
    prompt) type_paced "$name" "half typed" ;;
    slash) type_paced "$name" "/" ;;
    stream) type_paced "$name" "hello" && keys "$name" Enter ;;
  esac
done
for name in "${names[@]}"; do
  case "${name%-*}" in
    prompt) wait_for "$name" "› half typed" ;;
    slash) wait_for "$name" "Esc closes" ;;
    stream) wait_for "$name" "Working on it." ;;
  esac
  # The status and key-hint rows are there before the signal.
  screen "$name" | grep -qF "Ctrl+C stop" || fail "$name: no key-hint row before the signal"
done
for name in "${names[@]}"; do
  pid="$(lumeda_pid "$name")"
  if [[ -z $pid ]]; then
    fail "$name: no process for the Shell"
    continue
  fi
  kill "-${name#*-}" "$pid"
done
for name in "${names[@]}"; do
  SCOPED="$name"
  wait_for "$name" "EXIT=${codes[${name#*-}]}" || continue
  shown="$(screen "$name")"
  exit_row="$(grep -nE '^EXIT=' <<<"$shown" | head -n1 | cut -d: -f1)"
  # Nothing of the session's foot stays: no status, key-hint, prompt, list or
  # spinner row, and nothing below the shell's line.
  for gone in "workspace Home" "Ctrl+C stop" "› " "Esc closes" "/agent" "Working on it"; do
    tail -n +"$exit_row" <<<"$shown" | grep -qF -- "$gone" && fail "$SCOPED: '$gone' left at or under the exit line"
  done
  grep -nE '^(─)+$' <<<"$shown" | grep -q . && fail "$SCOPED: a rule row left on screen"
  tail -n +"$((exit_row + 1))" <<<"$shown" | grep -q . && fail "$SCOPED: rows under the exit line"
  [[ ${name%-*} == prompt ]] && grep -qF "half typed" <<<"$shown" && fail "$SCOPED: the prompt row stays"
  [[ ${name%-*} == slash ]] && grep -qF "Esc closes" <<<"$shown" && fail "$SCOPED: the slash list stays"
  # The terminal as it was: bracketed paste off, the cursor shown, scrolling
  # over the whole screen, the same settings.
  [[ -n "$(last_of "$name" "$esc\\[\\?2004h")" ]] || fail "$SCOPED: bracketed paste was never on"
  [[ "$(last_of "$name" "$esc\\[\\?2004[hl]")" == "$esc[?2004l" ]] || fail "$SCOPED: bracketed paste left on"
  last_cursor="$(last_of "$name" "$esc\\[\\?25[hl]")"
  [[ -z $last_cursor || $last_cursor == "$esc[?25h" ]] || fail "$SCOPED: the cursor left hidden"
  [[ "$(last_of "$name" "$esc\\[[0-9;]*r")" == "$esc[r" ]] || fail "$SCOPED: scroll margins left set"
  [[ "$(pane_flag "$name" cursor_flag)" == 1 ]] || fail "$SCOPED: the cursor is hidden"
  [[ "$(pane_flag "$name" scroll_region_lower)" == $((tmux_height - 1)) ]] || fail "$SCOPED: the scroll region is not the whole screen"
  for _ in $(seq 100); do [[ -s "$work/$name/after" ]] && break; sleep 0.05; done
  cmp -s "$work/$name/before" "$work/$name/after" || fail "$SCOPED: stty -a changed: $(diff "$work/$name/before" "$work/$name/after" | tr '\n' ' ')"
done

# --- A stop from outside under a job-control shell, then fg.
signed_in stop
cat >"$work/stop.sh" <<EOF
cd '$work/stop' || exit 1
set -m
stty -a >before
env LUMEDA_SHELL_CONFIG='$cfg' '$LUMEDA_BIN'
echo STOPPED
for i in \$(seq 600); do [ -e go ] && break; sleep 0.1; done
fg
echo STOPPED AGAIN
for i in \$(seq 600); do [ -e go-again ] && break; sleep 0.1; done
fg
echo EXIT=\$?
stty -a >after
sleep 60
EOF
launch stop "bash '$work/stop.sh'"
if wait_for stop "Workspace Home · agent Coder" && wait_for stop "› "; then
  type_paced stop "/"
  wait_for stop "Esc closes"
  pid="$(lumeda_pid stop)"
  if [[ -n $pid ]]; then
    kill -TSTP "$pid"
    wait_for stop "STOPPED"
    state="$(stty -F "$(pane_tty stop)" -a)"
    grep -qE '(^| )-(icanon|echo|isig)( |;|$)' <<<"$state" && fail "stop: the terminal is raw while stopped"
    cmp -s <(stty -F "$(pane_tty stop)" -a) "$work/stop/before" || fail "stop: stty -a while stopped differs from before"
    [[ "$(pane_flag stop cursor_flag)" == 1 ]] || fail "stop: the cursor is hidden while stopped"
    [[ "$(pane_flag stop scroll_region_lower)" == $((tmux_height - 1)) ]] || fail "stop: scroll margins set while stopped"
    [[ "$(last_of stop "$esc\\[\\?2004[hl]")" == "$esc[?2004l" ]] || fail "stop: bracketed paste on while stopped"
    [[ "$(ps -o stat= -p "$pid")" == T* ]] || fail "stop: the Shell is not stopped ($(ps -o stat= -p "$pid"))"
    : >"$work/stop/go"
    # Taken back and drawn anew: raw again, the prompt and the status rows.
    wait_for stop "Ctrl+C stop"
    wait_for stop "› "
    for _ in $(seq 100); do stty -F "$(pane_tty stop)" -a | grep -qE '(^| )-icanon' && break; sleep 0.05; done
    stty -F "$(pane_tty stop)" -a | grep -qE '(^| )-icanon' || fail "stop: the terminal is not raw again after fg"
    [[ "$(last_of stop "$esc\\[\\?2004[hl]")" == "$esc[?2004h" ]] || fail "stop: bracketed paste not on again"
    # Stopped again while an answer streams, with the cursor hidden: shown
    # while stopped, hidden again once the answer goes on.
    keys stop C-u
    type_paced stop "hello again"
    keys stop Enter
    wait_for stop "Working on it."
    [[ "$(pane_flag stop cursor_flag)" == 0 ]] || fail "stop: the cursor is shown while the answer streams"
    kill -TSTP "$pid"
    wait_for stop "STOPPED AGAIN"
    [[ "$(pane_flag stop cursor_flag)" == 1 ]] || fail "stop: the cursor is hidden while stopped in an answer"
    stty -F "$(pane_tty stop)" -a | grep -qE '(^| )-(icanon|echo|isig)( |;|$)' && fail "stop: the terminal is raw while stopped in an answer"
    : >"$work/stop/go-again"
    wait_for stop "Ctrl+C stop"
    for _ in $(seq 100); do [[ "$(pane_flag stop cursor_flag)" == 0 ]] && break; sleep 0.05; done
    [[ "$(pane_flag stop cursor_flag)" == 0 ]] || fail "stop: the cursor is not hidden again in the answer"
    wait_for stop "Working on it."
    stop_answer stop
    leave_chat stop
    for _ in $(seq 100); do [[ -s "$work/stop/after" ]] && break; sleep 0.05; done
    cmp -s "$work/stop/before" "$work/stop/after" || fail "stop: stty -a changed after the session"
  else
    fail "stop: no process for the Shell"
  fi
fi

((failures == 0)) || exit 1
echo "signals: all checks passed"
