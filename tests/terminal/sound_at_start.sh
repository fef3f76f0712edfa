#!/usr/bin/env bash
# Starting the Shell loads only what the command needs: neither the
# executable's own needs nor what `version`, a sign-in with a token and a
# print-mode answer open name the sound libraries (SDL, mpg123, ALSA,
# PulseAudio) or the line editor's (readline, tinfo). Sound is opened only
# when voice mode first needs it, the line editor when the chat starts, and
# `version` opens nothing beyond what the executable itself needs.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
server_pid=
trap '[[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT

fresh_home
export LUMEDA_SHELL_CONFIG="$work/lumeda-shell.json"
sound='libSDL2|libmpg123|libasound|libpulse|liblumeda-sound'
editor='libreadline|libtinfo'
late="$sound|$editor"

needs="$(ldd "$LUMEDA_BIN")"
grep -Eq "$late" <<<"$needs" && fail "the executable needs: $(grep -E "$late" <<<"$needs")"

# opened_none WHAT FILE: FILE (LD_DEBUG's report of WHAT) opens none of them.
opened_none() {
  [[ -s $2 ]] || fail "LD_DEBUG gave nothing for $1"
  grep -Eq "file=[^ ]*($late)" "$2" && fail "$1 opened: $(grep -Eo "file=[^ ]*($late)[^ ]*" "$2" | sort -u)"
}

LD_DEBUG=files "$LUMEDA_BIN" version >/dev/null 2>"$work/version.debug" </dev/null
opened_none version "$work/version.debug"

# Nor does `version` open any library on its own beyond the executable's
# needs: whatever only the session or voice mode uses waits for them.
grep -q "dynamically loaded by" "$work/version.debug" &&
  fail "version opened: $(grep -Eo "file=[^ ]*[^;]*;  dynamically loaded" "$work/version.debug" | sort -u)"

start_fake_server demo "$work/url" || fail "the fake server did not start"
LD_DEBUG=files "$LUMEDA_BIN" login "$url" --token lmd_demo >/dev/null 2>"$work/login.debug" </dev/null ||
  fail "signing in failed: $(grep -v '^ *[0-9]*:' "$work/login.debug")"
opened_none "the sign-in" "$work/login.debug"
LD_DEBUG=files "$LUMEDA_BIN" -p "hello" >/dev/null 2>"$work/print.debug" </dev/null ||
  fail "print mode failed: $(grep -v '^ *[0-9]*:' "$work/print.debug")"
opened_none "print mode" "$work/print.debug"

# The chat at a terminal opens the line editor by the time it prompts.
sock="lumeda-sound-at-start-$$"
trap 'tmux -L "$sock" kill-server 2>/dev/null; [[ -n $server_pid ]] && kill "$server_pid" 2>/dev/null; rm -rf "$work"' EXIT
start chat env "LUMEDA_SHELL_CONFIG='$LUMEDA_SHELL_CONFIG'" LD_DEBUG=files "LD_DEBUG_OUTPUT='$work/chat.debug'" "'$LUMEDA_BIN'"
wait_rounds=300
if wait_for chat "› "; then
  grep -hq "file=[^ ]*readline" "$work"/chat.debug.* 2>/dev/null || fail "the chat did not open readline"
fi
keys chat -l "/quit"
keys chat Enter
wait_for chat "EXIT=0"

exit $((failures > 0))
