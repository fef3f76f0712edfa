# Sourced by the terminal tests of /version and /usage
# (tests/terminal/version.sh, usage.sh): the real executable in tmux
# against the fake server's "pictures" world, signed in; the chat's windows
# with the environment each check needs.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=terminal.sh
source "$(dirname "${BASH_SOURCE[0]}")/terminal.sh"
# shellcheck source=displays.sh
source "$(dirname "${BASH_SOURCE[0]}")/displays.sh"
sock="lumeda-information-$$"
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

