#!/usr/bin/env bash
# Starting the interactive chat with the real executable against the fake
# server, in tmux (100x30, updates off): a server that does not take this
# client (with --mode saved all the same), the workspace chooser in place and
# as a numbered list on a dumb terminal, and the sign-in before the chat
# (first run, Ctrl+C at its question, a token, an ended cookie session).
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-chat-start-$$"
chat_world
wait_rounds=300

type_keys() { keys "$1" -l "$2"; }
# --- A server that does not take this client: the danger line, exit 1, no
# workspace asked for, the terminal restored; --mode saved even so.
serve demo-incompatible
# The sign-in itself refuses such a server: the file is written by hand.
cfg="$work/incompatible/lumeda-shell.json"
mkdir -p "$work/incompatible"
printf '{"server": "%s", "token": "lmd_demo"}\n' "$url" >"$cfg"
start incompatible "env LUMEDA_SHELL_CONFIG='$cfg' '$LUMEDA_BIN' --mode plan; echo EXIT=\$?; exec env PS1=\"$ \" bash --norc --noprofile -i"
wait_for incompatible "This server does not take this client."
wait_for incompatible "EXIT=1"
grep -q "Workspaces" "$log" && fail "incompatible: the workspaces were asked for"
grep -q '"mode" *: *"plan"' "$cfg" || fail "--mode plan was not saved"
restored incompatible

# --- Two workspaces: Esc leaves the chooser, Down Enter picks Work.
serve demo-workspaces
signed_in choose
chat choose
wait_for choose "Workspaces"
wait_for choose "Work"
keys choose Escape
wait_for choose "No workspace chosen."
wait_for choose "EXIT=1"
signed_in choose2
chat choose2
wait_for choose2 "Workspaces"
wait_for choose2 "Work"
keys choose2 Down
keys choose2 Enter
wait_for choose2 "Workspace Work · agent Coder"
type_keys choose2 "/quit"
keys choose2 Enter
wait_for choose2 "EXIT=0"

# On a dumb terminal the choice is a numbered list, answered with a number;
# no escape sequence of a capable terminal reaches the recording.
signed_in dumb
start dumb "env TERM=dumb LUMEDA_SHELL_CONFIG='$cfg' script -qfec '$LUMEDA_BIN' '$work/dumb.rec'"
wait_for dumb "  1. Home"
wait_for dumb "  2. Work"
wait_for dumb "Number (Enter to cancel) ›"
type_keys dumb "2"
keys dumb Enter
wait_for dumb "Workspace Work"
type_keys dumb "/quit"
keys dumb Enter
wait_for dumb "EXIT=0"
for never in $'\e[6n' $'\e[r' $'\e]0;' $'\e7'; do
  grep -qF -- "$never" "$work/dumb.rec" && fail "dumb: the recording holds ${never#?}"
done
grep -qE $'\e\\[[0-9]+;[0-9]+H' "$work/dumb.rec" && fail "dumb: the recording holds a cursor address"

# --- The sign-in before the chat.
serve demo
# First run: the welcome, then the server question; Ctrl+C there ends with 1.
cfg="$work/first/lumeda-shell.json"
mkdir -p "$work/first"
chat first
wait_for first "Welcome to Lumeda Shell. Which Lumeda server should it connect to?"
keys first C-c
wait_for first "EXIT=1"
[[ -e "$cfg" ]] && grep -q '"token"' "$cfg" && fail "first: a sign-in was saved"

# A token: no session check before the session starts.
signed_in token
: >"$log"
chat token
wait_for token "Workspace Home"
type_keys token "/quit"
keys token Enter
wait_for token "EXIT=0"
grep -q "^GET /api/session" "$log" && fail "token: the session was checked"

# An ended cookie session: the line names the server, the password is asked
# again but not the user name.
serve demo-ended
cfg="$work/ended/lumeda-shell.json"
mkdir -p "$work/ended"
printf 'wonderland\n' >"$work/pw"
LUMEDA_SHELL_CONFIG="$cfg" "$LUMEDA_BIN" login "$url" --username alice --password-stdin <"$work/pw" >/dev/null 2>&1 ||
  fail "ended: the password sign-in failed"
chat ended
wait_for ended "The session for $url has ended; sign in again."
wait_for ended "assword"
screen ended | grep -qi "user" && fail "ended: the user name was asked again"
type_keys ended "wonderland"
keys ended Enter
wait_for ended "Workspace Home"
type_keys ended "/quit"
keys ended Enter
wait_for ended "EXIT=0"

((failures == 0)) || exit 1
echo "chat_start: all checks passed"
