#!/usr/bin/env bash
# The session's screen layout on a real terminal, through the screen probe:
# lines said from another thread scroll above the 4-row status area, a
# window-size change repaints the view at the foot (the welcome block back
# at the top when the view fits), and closing down gives the whole screen
# back to scrolling.
set -uo pipefail

: "${LUMEDA_SCREEN_PROBE_BIN:?LUMEDA_SCREEN_PROBE_BIN names the screen probe}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
sock="lumeda-screen-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; rm -rf "$work"' EXIT
# shellcheck source=../support/terminal.sh
source "$root/tests/support/terminal.sh"
fresh_home
export TMPDIR="$work"

# probe NAME ARGS...: the probe in a 100x30 window; after it ends, the
# numbers 1 to 60 with no line end after the last.
probe() {
  local name="$1"
  shift
  tmux -L "$sock" -f "$(tmux_conf)" -u new-session -d -s "$name" -x "$tmux_width" -y "$tmux_height" \
    "'$LUMEDA_SCREEN_PROBE_BIN' $*; printf '%s' \"\$(seq 1 60)\"; sleep 60"
}
# row NAME N: the screen's row N (from 1), trailing blanks removed.
row() { screen "$1" | sed -n "$2p" | sed 's/ *$//'; }
# expect_row NAME N TEXT: row N holds TEXT.
expect_row() {
  local got
  got="$(row "$1" "$2")"
  [[ "$got" == *"$3"* ]] || fail "$1: row $2 is '$got', not '$3'"
}
resize() { tmux -L "$sock" resize-window -t "$1" -x "$tmux_width" -y "$2"; }
# wait_row NAME N TEXT: until row N holds TEXT (bounded like wait_for).
wait_row() {
  for _ in $(seq "$wait_rounds"); do
    [[ "$(row "$1" "$2")" == *"$3"* ]] && return 0
    sleep 0.05
  done
  fail "$1: row $2 never showed '$3':"
  screen "$1"
  return 1
}
status_area() {  # NAME FIRST-ROW: the rule, the status row, an empty row, the key hints
  expect_row "$1" "$2" "────────"
  expect_row "$1" $(($2 + 1)) "↑0 ↓0 (0 cached)"
  expect_row "$1" $(($2 + 1)) "workspace Probe"
  [[ -z "$(row "$1" $(($2 + 2)))" ]] || fail "$1: row $(($2 + 2)) is not empty"
  expect_row "$1" $(($2 + 3)) "/help · Ctrl+O details"
}

# Forty lines scroll above the status area, which stays on rows 27 to 30.
probe many --lines 40
if wait_row many 25 "line 40"; then
  expect_row many 1 "line 16"
  [[ -z "$(row many 26)" ]] || fail "many: the prompt row 26 is not empty"
  status_area many 27
  # Twenty rows: the view ends on row 15, above the prompt row, and the
  # status area moves to rows 17 to 20.
  resize many 20
  if wait_row many 15 "line 40"; then
    expect_row many 1 "line 26"
    [[ -z "$(row many 16)" ]] || fail "many: the prompt row 16 is not empty"
    status_area many 17
  fi
  # Closing down gives the whole screen back: 60 ends on the last row.
  keys many q
  wait_row many 20 "60"
  expect_row many 19 "59"
fi

# Six lines fit: after a repaint the welcome block is back on rows 1 to 3
# and the lines end above the framed prompt's two rows (15 and 16).
probe few --lines 6
if wait_row few 25 "line 6"; then
  resize few 20
  wait_row few 14 "line 6"
  for n in 1 2 3; do expect_row few "$n" "welcome $n"; done
  expect_row few 9 "line 1"
  status_area few 17
  keys few q
  wait_row few 20 "60"
fi

exit $((failures > 0))
