#!/usr/bin/env bash
# /version and /usage in the real executable, in tmux (NO_COLOR, updates
# off), against the fake server's "pictures" world: the clipboard line under
# a private X server with xclip, under weston with wl-clipboard, and with no
# display at all; the terminal line under WSL; /usage before the first
# message, after resuming a chat (its counts in the de_DE, en_US and C
# number styles) and after a turn priced 0.005.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
# shellcheck source=../support/displays.sh
source "$(dirname "$0")/../support/displays.sh"
sock="lumeda-usage-$$"
servers=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  stop_displays
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fresh_home
wait_rounds=300

# shell NAME ENV...: the chat in its own window with the given `env` words
# (unsets first), NO_COLOR, TERM xterm-256color and the configuration $cfg;
# waits for the prompt.
shell() {
  local name="$1"
  shift
  start "$name" env "$@" NO_COLOR=1 TERM=xterm-256color "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
  wait_for "$name" "Workspace Home · agent Coder" && wait_for "$name" "› "
}
# line NAME TEXT: types a line and Enter.
line() {
  keys "$1" -l "$2"
  keys "$1" Enter
}
# row_after NAME TEXT: the row just below the last row that is exactly TEXT
# (trailing blanks dropped), or nothing.
row_after() {
  screen "$1" | awk -v t="$2" '{ sub(/ +$/, "") } f { after = $0; f = 0 } $0 == t { f = 1; after = "" } END { print after }'
}

serve pictures
signed_in main
term=xterm-256color

# --- /version: the clipboard as this session finds it, and the terminal.
no_display="No clipboard: there is no display here (no WAYLAND_DISPLAY or DISPLAY) - over ssh the clipboard is the other computer's."
if have Xvfb xclip && start_x; then
  # shellcheck disable=SC2046
  if shell x11 $(x_env); then
    line x11 "/version"
    wait_for x11 "  clipboard  xclip"
    screen x11 | grep -qE "^Lumeda Shell [0-9]" || fail "x11: no version line"
    screen x11 | grep -qxF "  server     $url" || fail "x11: no server line '$url'"
    screen x11 | grep -qxF "  terminal   $term · Linux" || fail "x11: no terminal line for $term"
  fi
  # Under WSL (no powershell.exe here) the clipboard is still X's.
  # shellcheck disable=SC2046
  if shell wsl $(x_env) WSL_DISTRO_NAME=Debian; then
    line wsl "/version"
    wait_for wsl "  terminal   $term · Linux (WSL)"
    screen wsl | grep -qxF "  clipboard  xclip" || fail "wsl: no xclip line"
  fi
  if have weston wl-copy wl-paste && start_weston; then
    # shellcheck disable=SC2046
    if shell wayland $(wayland_env); then
      line wayland "/version"
      wait_for wayland "  clipboard  wl-clipboard"
    fi
  else
    fail "weston did not come up"
  fi
  stop_displays
else
  fail "no X server (Xvfb and xclip are installed by scripts/setup.sh)"
fi
# The reason is longer than 100 columns: a wider window keeps it on one row.
tmux_width=200
# shellcheck disable=SC2046
if shell none $(no_display_env); then
  line none "/version"
  wait_for none "  clipboard  $no_display"
fi
tmux_width=100

# --- /usage in three number styles. The locales are made here, in a
# folder of our own (no root needed).
locales="$work/locales"
mkdir -p "$locales"
for l in de_DE en_US; do
  localedef -i "$l" -f UTF-8 "$locales/$l.UTF-8" >/dev/null 2>&1
  [[ -d "$locales/$l.UTF-8" ]] || fail "localedef could not make $l.UTF-8"
done
declare -A style=([de]="LC_ALL=de_DE.UTF-8" [en]="LC_ALL=en_US.UTF-8" [c]="LANG=C.UTF-8 LC_NUMERIC=C")
declare -A input=([de]="1.234.567" [en]="1,234,567" [c]="1234567")
declare -A output=([de]="2.345" [en]="2,345" [c]="2345")
for s in de en c; do
  # shellcheck disable=SC2046,SC2086
  shell "usage-$s" -u LC_ALL -u LANG -u LC_NUMERIC LOCPATH="$locales" ${style[$s]} || continue
  if [[ $s == de ]]; then
    line usage-de "/usage"
    wait_for usage-de "Nothing said yet in this conversation."
    sleep 0.5
    screen usage-de | grep -qE "^  (input|output|cost|effort)  " && fail "usage at first showed more than the note"
    screen usage-de | grep -qxF "Plans" && fail "usage at first showed a title"
  fi
  line "usage-$s" "/resume Plans"
  wait_for "usage-$s" "Hi."
  line "usage-$s" "/usage"
  wait_for "usage-$s" "  input   ${input[$s]} tokens  (0 of them cached)" || continue
  want=("Plans" "  input   ${input[$s]} tokens  (0 of them cached)" "  output  ${output[$s]} tokens"
    "  cost    not priced, or none sent from here")
  for ((i = 1; i < ${#want[@]}; i++)); do
    got="$(row_after "usage-$s" "${want[i - 1]}")"
    [[ "${got%"${got##*[! ]}"}" == "${want[i]}" ]] || fail "usage-$s: after '${want[i - 1]}' came '$got'"
  done
  screen "usage-$s" | grep -qE "^  effort  " && fail "usage-$s: an effort line, and none is chosen"
  if [[ $s == de ]]; then
    # A turn priced 0.005, in the locale-free cost format.
    : >"$log"
    line usage-de "hello"
    wait_for usage-de "Noted."
    line usage-de "/usage"
    wait_for usage-de "  cost    \$0.0050 for the turns sent from here"
    screen usage-de | grep -qE "^  effort  " && fail "usage after a turn: an effort line, and none is chosen"
    grep -q '^POST /api/chats/c1/stream' "$log" || fail "the message did not go to the resumed chat"
  fi
done

((failures == 0)) || exit 1
echo "usage_version: all checks passed"
