#!/usr/bin/env bash
# Signing in and out with the real executable against the fake server, as a
# new user does it: on plain streams and at a terminal (tmux). Passwords are
# never on the screen, the terminal gets its echo back, a non-UTF-8 locale
# still reads and writes UTF-8, and an unknown TERM is driven as
# xterm-256color.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-signin-$$"
servers=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT

fresh_home
cfg="$work/cfg/lumeda-shell.json"
export LUMEDA_SHELL_CONFIG="$cfg"
umask 022

# serve SCENARIO: starts a fake server, sets $url and $log.
serve() {
  log="$work/$1-$RANDOM.log"
  local started=0
  # A file of its own: reading a shared one could find the previous server's
  # address before the new server has truncated it.
  LUMEDA_FAKESERVER_LOG="$log" start_fake_server "$1" "$work/$1.url" 50 && started=1
  servers+=("$server_pid")
  ((started)) && return 0
  echo "the fake server did not start"
  exit 1
}

serve signin
host="$(hostname)"
name="Lumeda Shell on ${host%%.*}"

# --- An access token, on plain streams.
run login "$url" --token lmd_demo
[[ $code -eq 0 ]] || fail "token sign-in: exit $code ($err)"
[[ "$out" == "Signed in to $url as alice with an access token." ]] || fail "token sign-in said '$out'"
[[ "$(stat -c %a "$cfg")" == 600 ]] || fail "the file is $(stat -c %a "$cfg"), not 600 under umask 022"
grep -q "\"server\" *: *\"$url\"" "$cfg" || fail "the file holds no server"
grep -q '"token" *: *"lmd_demo"' "$cfg" || fail "the file holds no token"
[[ ! -e "$cfg.tmp" ]] || fail "a .tmp file was left"
[[ "$out$err" != *lmd_demo* ]] || fail "the token was shown"

# --- A wrong password from standard input: one refusal, the file unchanged.
cp "$cfg" "$work/before"
printf 'not-the-password\n' >"$work/pw"
input="$work/pw"
run login "$url" --username alice --password-stdin
input=/dev/null
[[ $code -eq 1 ]] || fail "wrong password: exit $code"
[[ "$out" == "Invalid username or password." ]] || fail "wrong password said '$out'"
cmp -s "$cfg" "$work/before" || fail "a refused sign-in changed the file"
[[ "$out$err" != *not-the-password* ]] || fail "the password was shown"

# --- The right one, then sign out: DELETE with the cookie, "Signed out.".
printf 'wonderland\n' >"$work/pw"
input="$work/pw"
run login "$url" --username alice --password-stdin
input=/dev/null
[[ $code -eq 0 && "$out" == "Signed in to $url as alice." ]] || fail "password sign-in: $code '$out'"
grep -q LUMEDA_SESSION "$cfg" || fail "no session cookie kept"
run logout
[[ $code -eq 0 && "$out" == "Signed out." ]] || fail "logout: $code '$out'"
grep -q "^DELETE /api/session$" "$log" || fail "logout sent no DELETE"
grep -q LUMEDA_SESSION "$cfg" && fail "logout kept the cookie"
run logout
[[ $code -eq 0 && "$out" == "Not signed in." ]] || fail "second logout: $code '$out'"
[[ "$(grep -c '^DELETE' "$log")" == 1 ]] || fail "a logout without cookies sent a request"

# --- A pairing link, then a bare code with the server configured.
run login "$url/pair/ABC-DEF"
[[ $code -eq 0 ]] || fail "pairing link: exit $code ($err)"
[[ "$out" == "Connected to $url as alice with a pairing link, as \"$name\"." ]] ||
  fail "pairing link said '$out'"
grep -q '"token" *: *"lmd_paired_demo"' "$cfg" || fail "the credential was not kept"
run login " k7m2qx "
[[ $code -eq 0 && "$out" == "Connected to $url with a pairing link, as \"$name\"." ]] ||
  fail "bare code: $code '$out' '$err'"
[[ "$(grep -c '^POST /api/clients/pair$' "$log")" == 2 ]] || fail "pairing requests: $(cat "$log")"

# --- At a terminal: three refused passwords at most, nothing echoed.
rm -f "$cfg"
start tries "$LUMEDA_BIN" login "$url"
for secret in first-secret second-secret third-secret; do
  wait_for tries "Username: " || break
  keys tries "alice" Enter
  wait_for tries "Password for alice: " || break
  keys tries "$secret" Enter
  sleep 0.2
done
wait_for tries "EXIT=1"
shown="$(screen tries)"
[[ "$(grep -c "Invalid username or password." <<<"$shown")" == 3 ]] || fail "three refusals: $shown"
[[ "$shown" != *secret* ]] || fail "a password was echoed: $shown"
[[ ! -e "$cfg" ]] || fail "refused sign-ins wrote the file"

# echo_off NAME: until the window's terminal has its echo switched off, so
# that keys typed next are never shown whatever the Shell's start-up costs on
# a loaded machine (at most ten seconds).
echo_off() {
  local tty
  tty="$(tmux -L "$sock" display-message -p -t "$1" '#{pane_tty}')"
  # A shell at its prompt has the echo off too: first the Shell in front.
  for _ in $(seq 200); do
    [[ "$(tmux -L "$sock" display-message -p -t "$1" '#{pane_current_command}')" == bash ]] || break
    sleep 0.05
  done
  for _ in $(seq 200); do
    stty -F "$tty" -a 2>/dev/null | tr ' ' '\n' | grep -qx -- -echo && return 0
    sleep 0.05
  done
}

# --- Ctrl+C at the password gives up, and the terminal echoes again.
start cancel bash --norc --noprofile
keys cancel "PS1='$ '; $LUMEDA_BIN login $url --username alice; echo CODE=\$?" Enter
wait_for cancel "Password for alice: "
keys cancel "half-typed"
keys cancel C-c
wait_for cancel "CODE=1"
keys cancel "stty -a | tr ' ' '\n' | grep -x -e echo -e -echo -e isig -e -isig | sort | tr '\n' ' '; echo" Enter
wait_for cancel "echo isig"
[[ "$(screen cancel)" != *half-typed* ]] || fail "the password was echoed before Ctrl+C"

# --- A password typed by hand for --password-stdin is not echoed either, and
# Ctrl+C there (a signal, on plain streams) still leaves the echo on.
# (bash drops the rest of a command line after Ctrl+C, so the state is
# asked for with a command of its own).
keys cancel "clear; $LUMEDA_BIN login $url --username alice --password-stdin" Enter
echo_off cancel
keys cancel "typed-by-hand"
keys cancel C-c
sleep 0.3
# The marker is split in the typed command, so the wait ends on stty's answer
# rather than on the command's own echo.
keys cancel "stty -a | tr ' ' '\n' | grep -x -e echo -e -echo | sed 's/^/STA''TE=/'" Enter
wait_for cancel "STATE="
[[ "$(screen cancel)" != *typed-by-hand* ]] || fail "the stdin password was echoed"
[[ "$(screen cancel)" == *STATE=echo* ]] || fail "echo stayed off after Ctrl+C: $(screen cancel)"

# --- Standard output redirected, standard input still the keyboard: the
# password question is on plain streams, and the password is still hidden.
start redirected "$LUMEDA_BIN" login "$url" --username alice ">$work/redirected.out"
echo_off redirected
keys redirected "shown-secret" Enter
for _ in $(seq 100); do
  grep -q "Invalid username or password." "$work/redirected.out" 2>/dev/null && break
  sleep 0.05
done
keys redirected C-d  # gives up at the second question
wait_for redirected "EXIT=1"
[[ "$(screen redirected)" != *shown-secret* ]] || fail "the password was echoed: $(screen redirected)"
grep -q "Password for alice: " "$work/redirected.out" || fail "no question: $(cat "$work/redirected.out")"
grep -q "Invalid username or password." "$work/redirected.out" || fail "no refusal"

# --- Ctrl+D on an empty line gives up.
start eof "$LUMEDA_BIN" login "$url" --username alice
wait_for eof "Password for alice: "
keys eof C-d
wait_for eof "EXIT=1"
# The same for a question: the next output starts on a line of its own.
start eofname "$LUMEDA_BIN" login "$url"
wait_for eofname "Username: "
keys eofname C-d
wait_for eofname "EXIT=1"
shown="$(screen eofname)"
grep -qx "EXIT=1" <<<"$shown" && grep -q "^Username:" <<<"$shown" ||
  fail "Ctrl+D: the question's line was not ended: $shown"

# --- The questions complete nothing: a Tab stays in the answer, and no file
# name of the working folder takes the place of what was typed (not in the
# password either).
rm -f "$cfg"
mkdir -p "$work/tabs"
touch "$work/tabs/zzcomplete-me"
start tabs "cd '$work/tabs' && '$(realpath "$LUMEDA_BIN")' login '$url'"
wait_for tabs "Username: "
keys tabs "zzc" Tab "x" Enter
wait_for tabs "Password for zzc"
keys tabs "zzc" Tab Tab "y" Enter
wait_for tabs "Invalid username or password."
[[ "$(screen tabs)" != *zzcomplete-me* ]] || fail "a question completed a file name: $(screen tabs)"
# The password keeps the blanks around it: " wonderland " is not alice's.
wait_for tabs "Username: "
keys tabs "alice" Enter
wait_for tabs "Password for alice: "
keys tabs " wonderland " Enter
for _ in $(seq 100); do
  [[ "$(screen tabs | grep -c "Invalid username or password.")" == 2 ]] && break
  screen tabs | grep -qF "Signed in" && break
  sleep 0.05
done
[[ "$(screen tabs | grep -c "Invalid username or password.")" == 2 ]] ||
  fail "a password with blanks around it was trimmed: $(screen tabs)"
keys tabs C-c
wait_for tabs "EXIT=1"

# --- A control character in a name the question shows is painted as its
# visible stand-in, not sent to the terminal.
start bell "$LUMEDA_BIN" login "$url" --username "$(printf 'ali\ace')"
wait_for bell "Password for ali␇ce: "
keys bell C-c
wait_for bell "EXIT=1"

# --- The default user name is already typed on the same server.
printf 'wonderland\n' >"$work/pw"
input="$work/pw"
run login "$url" --username alice --password-stdin
input=/dev/null
start again "$LUMEDA_BIN" login "$url"
wait_for again "Username: alice"
keys again C-u "bob" Enter
wait_for again "Password for bob: "
keys again "wonderland" Enter
wait_for again "Invalid username or password."
wait_for again "Username: alice"
keys again Enter
wait_for again "Password for alice: "
keys again "wonderland" Enter
wait_for again "Signed in to $url as alice."
wait_for again "EXIT=0"

# --- A non-UTF-8 locale still reads and writes UTF-8.
rm -f "$cfg"
start utf8 env LANG=C LC_ALL=C "$LUMEDA_BIN" login "$url"
wait_for utf8 "Username: "
keys utf8 "zoë" Enter
wait_for utf8 "Password for zoë: "
keys utf8 "wonderland" Enter
wait_for utf8 "Signed in to $url as zoë."
grep -q '"user" *: *"zoë"' "$cfg" || fail "the user name was not kept as UTF-8"

# --- An unknown TERM is driven as xterm-256color: a long answer wraps
# onto the next row instead of scrolling sideways as on a dumb terminal.
rm -f "$cfg"
start term env TERM=no-such-terminal "$LUMEDA_BIN" login
wait_for term "Connected clients): "
keys term "$url/a-long-path-that-does-not-fit-on-the-row-after-the-long-question"
sleep 0.3
shown="$(screen term)"
[[ "$shown" == *"-long-question"* ]] || fail "unknown TERM: the end of the answer is not shown: $shown"
[[ "$shown" != *"<"* ]] || fail "unknown TERM: the line scrolled sideways: $shown"
keys term C-c
wait_for term "Not signed in."
wait_for term "EXIT=1"
# Giving up ends the question's line: the answer stays, the sentence has a
# line of its own.
shown="$(screen term)"
grep -qx "Not signed in." <<<"$shown" || fail "Ctrl+C: the sentence shares a line: $shown"
[[ "$shown" == *"-long-question"* ]] || fail "Ctrl+C: the answer was overwritten: $shown"

# --- A signal at the password question (an interrupt sent with kill, a
# closed terminal, a kill): the process ends by it, and the terminal is put
# back, bracketed paste switched off after the question. `script` keeps the
# bytes the terminal received.
serve signin
for sig in INT TERM HUP; do
  start "sig$sig" script -qfc "'$LUMEDA_BIN login $url --username alice'" "$work/typescript-$sig"
  wait_for "sig$sig" "Password for alice: " || continue
  pid="$(pgrep -n -f "^$LUMEDA_BIN login $url --username alice")"
  [[ -n "$pid" ]] || { fail "$sig: no lumeda process"; continue; }
  kill -s "$sig" "$pid"
  wait_for "sig$sig" "EXIT=" || continue
  tail="$(tail -c 300 "$work/typescript-$sig" | od -An -c | tr -d ' \n')"
  [[ "$tail" == *'033[?2004l'* ]] || fail "$sig: bracketed paste left on; the last bytes: $tail"
done

# --- An OIDC server: the token advice, nothing saved.
serve signin-oidc
rm -f "$cfg"
run login "$url"
[[ $code -eq 1 ]] || fail "OIDC: exit $code"
[[ "$out" == "$url signs in through Keycloak in a browser. Make an access token in Lumeda (your profile, Access tokens) and run: lumeda login $url --token lmd_..." ]] ||
  fail "OIDC said '$out'"
[[ ! -e "$cfg" ]] || fail "OIDC: the file was written"

# --- An incompatible server: its reason before any question.
serve signin-incompatible
start old "$LUMEDA_BIN" login "$url"
wait_for old "EXIT=1"
shown="$(screen old)"
[[ "$(head -1 <<<"$shown")" == "Lumeda 3 needs Lumeda Shell 2 or later." ]] || fail "incompatible: $shown"
[[ "$shown" != *Username* ]] || fail "incompatible: a question was asked"
[[ ! -e "$cfg" ]] || fail "incompatible: the file was written"

# --- A server that asks nobody.
serve signin-none
run login "$url"
[[ $code -eq 0 && "$out" == "$url asks nobody to sign in." ]] || fail "NONE: $code '$out'"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "sign-in: all checks passed"
