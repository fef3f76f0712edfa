#!/usr/bin/env bash
# The session's line reader on a real terminal, through the screen probe in
# its reader mode: continuation rows, Shift+Enter and Alt+Enter, the lone
# Esc and an arrow key split in time, readline's own keys (Ctrl+S search
# with flow control off), the paste key, a resize mid-line, an interrupt
# from another thread, lines said while typing, a long burst of keys, a slow
# completer, and the history in a new run.
set -uo pipefail

: "${LUMEDA_SCREEN_PROBE_BIN:?LUMEDA_SCREEN_PROBE_BIN names the screen probe}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
sock="lumeda-reader-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=../support/terminal.sh
source "$root/tests/support/terminal.sh"
fresh_home
config="$work/cfg/lumeda-shell.json"
mkdir -p "$work/cfg"
history="$work/cfg/lumeda-shell.history"
export LUMEDA_SHELL_TRACE="$work/trace.log"

# probe NAME [ENV=VALUE...]: the probe reading lines in a 100x30 window.
probe() {
  local name="$1"
  shift
  start "$name" env "$@" "'$LUMEDA_SCREEN_PROBE_BIN'" --reader "'$config'"
  wait_for "$name" "› "
}
type_keys() { keys "$1" -l "$2"; }
quit() {
  type_keys "$1" "/quit"
  keys "$1" Enter
  wait_for "$1" "EXIT=0"
}

# A line ending in a backslash goes on after "  "; the line keeps both parts.
probe cont
type_keys cont 'abc\'
keys cont Enter
type_keys cont "def"
wait_for cont "  def"
screen cont | grep -q '› abc\\$' || fail "cont: the first part is not on its own row"
keys cont Enter
wait_for cont 'LINE [abc\'
wait_for cont "def]"

# Shift+Enter as the kitty protocol sends it, and Alt+Enter: a break, no accept.
type_keys cont "one"
type_keys cont $'\e[13;2u'
type_keys cont "two"
keys cont M-Enter
type_keys cont "three"
wait_for cont "  three"
screen cont | grep -qF "LINE [one" && fail "cont: Shift+Enter accepted the line"
keys cont Enter
wait_for cont "LINE [one"
wait_for cont "three]"
quit cont

# The slash list: Esc closes it once 200 ms have passed with nothing after it.
probe esc
type_keys esc "/he"
wait_for esc "/help"
wait_for esc "Tab completes"
keys esc Escape
sleep 0.4
screen esc | grep -qF "Tab completes" && fail "esc: Esc left the list open"
keys esc Enter
wait_for esc "LINE [/he]"
# ESC and "[A" written 50 ms apart are one Up: the history's last line comes
# back. The pause is taken inside the tmux server, between its two writes,
# since starting a second tmux client on a loaded machine can take longer
# than the 200 ms a lone Esc waits.
type_keys esc "hello"
keys esc Enter
wait_for esc "LINE [hello]"
tmux -L "$sock" send-keys -t esc -l $'\e' \; run-shell 'sleep 0.05' \; send-keys -t esc -l "[A"
keys esc Enter
for _ in $(seq 40); do
  [[ $(screen esc | grep -c "LINE \[hello\]") -ge 2 ]] && break
  sleep 0.05
done
[[ $(screen esc | grep -c "LINE \[hello\]") -ge 2 ]] || fail "esc: ESC then [A was not Up"
screen esc | grep -qF "LINE [[A" && fail "esc: [A was typed as text"
quit esc

# Ctrl+S reaches readline's forward search (flow control is off); Ctrl+V
# reaches the paste widget.
probe keys
keys keys C-s
wait_for keys "(i-search)"
keys keys C-g
keys keys C-c
wait_for keys "INTERRUPTED []"
keys keys C-v
wait_for keys "› [pasted]"
keys keys Enter
wait_for keys "LINE [[pasted]]"
quit keys

# A resize mid-line: one trace line, one repaint, the line still there.
probe resize
type_keys resize "half"
wait_for resize "› half"
: >"$work/trace.log"
tmux -L "$sock" resize-window -t resize -x 80 -y 24
wait_for resize "› half"
sleep 0.5
winches=$(grep -c "WINCH th=\[" "$work/trace.log")
[[ $winches -eq 1 ]] || fail "resize: $winches WINCH lines"
grep -q "WINCH th=\[.*\] termSize=80x24" "$work/trace.log" || fail "resize: no 80x24 in the trace"
repaints=$(grep -c "repaint th=" "$work/trace.log")
[[ $repaints -eq 1 ]] || fail "resize: $repaints repaints"
keys resize Enter
wait_for resize "LINE [half]"
quit resize

# Another thread interrupts the read: the typed text comes back with it.
probe stop
type_keys stop "/interrupt"
keys stop Enter
wait_for stop "LINE [/interrupt]"
type_keys stop "part"
wait_for stop "INTERRUPTED [part]"
quit stop

# Lines said by another thread while typing come out whole above the prompt.
probe spam
type_keys spam "/spam"
keys spam Enter
for word in t y p i n g; do
  type_keys spam "$word"
  sleep 0.03
done
wait_for spam "spam line 30 from another thread, whole"
wait_for spam "› typing"
text="$(tmux -L "$sock" capture-pane -p -S -200 -t spam)"
for i in $(seq 1 30); do
  grep -qF "spam line $i from another thread, whole" <<<"$text" || fail "spam: line $i not whole"
done
keys spam Enter
wait_for spam "LINE [typing]"
quit spam

# A burst of 5,000 characters lands whole.
probe burst
burst="$(head -c 5000 /dev/zero | tr '\0' 'x')"
type_keys burst "$burst"
keys burst Enter
for _ in $(seq 100); do
  [[ -f "$history" ]] && tail -n1 "$history" | grep -q "^x\{5000\}$" && break
  sleep 0.1
done
tail -n1 "$history" | grep -q "^x\{5000\}$" || fail "burst: the history's last line is not the 5,000 x"
quit burst

# A completer that takes 3 s leaves the keys echoing meanwhile.
probe slow PROBE_SLOW_COMPLETER=3
type_keys slow "/x"
keys slow Tab
sleep 0.3
type_keys slow "yz"
wait_rounds=20 wait_for slow "› /xyz"
keys slow Enter
wait_for slow "LINE [/xyz]"
quit slow

# The history in a new run: a multi-line entry and "#42" lines come back with Up.
probe first
type_keys first "#42 is the answer"
keys first M-Enter
type_keys first "next"
keys first Enter
wait_for first "next]"
# Ctrl+D rather than /quit: Up on a command name would move in the slash list.
keys first C-d
wait_for first "EXIT=0"
probe second
keys second Up
wait_for second "› #42 is the answer"
wait_for second "  next"
keys second Enter
wait_for second "LINE [#42 is the answer"
quit second

exit $((failures > 0))
