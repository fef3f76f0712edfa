#!/usr/bin/env bash
# Starting the Shell loads no sound: neither the executable's own needs nor
# what `version` and a print-mode answer open name SDL, mpg123, ALSA or
# PulseAudio; they are opened only when voice mode first needs sound, and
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

needs="$(ldd "$LUMEDA_BIN")"
grep -Eq "$sound" <<<"$needs" && fail "the executable needs sound libraries: $(grep -E "$sound" <<<"$needs")"

LD_DEBUG=files "$LUMEDA_BIN" version >/dev/null 2>"$work/version.debug" </dev/null
[[ -s $work/version.debug ]] || fail "LD_DEBUG gave nothing for version"
grep -Eq "file=.*($sound)" "$work/version.debug" && fail "version opened: $(grep -Eo "file=[^ ]*($sound)[^ ]*" "$work/version.debug" | sort -u)"

# Nor does `version` open any library on its own beyond the executable's
# needs: whatever only the session or voice mode uses waits for them.
grep -q "dynamically loaded by" "$work/version.debug" &&
  fail "version opened: $(grep -Eo "file=[^ ]*[^;]*;  dynamically loaded" "$work/version.debug" | sort -u)"

start_fake_server demo "$work/url" || fail "the fake server did not start"
"$LUMEDA_BIN" login "$url" --token lmd_demo >/dev/null 2>"$work/login.err" </dev/null ||
  fail "signing in failed: $(cat "$work/login.err")"
LD_DEBUG=files "$LUMEDA_BIN" -p "hello" >/dev/null 2>"$work/print.debug" </dev/null ||
  fail "print mode failed: $(grep -v '^ *[0-9]*:' "$work/print.debug")"
grep -Eq "file=.*($sound)" "$work/print.debug" && fail "print mode opened: $(grep -Eo "file=[^ ]*($sound)[^ ]*" "$work/print.debug" | sort -u)"

exit $((failures > 0))
