#!/usr/bin/env bash
# The real executable as a new user runs it: a fresh home, no configuration.
# Parsing, usage, version, exit codes, and that nothing is written or tidied
# before the command line has been accepted.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
root="$(cd "$(dirname "$0")/../.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# shellcheck source=../support/terminal.sh
source "$root/tests/support/terminal.sh"

fresh_home
export LUMEDA_SHELL_CONFIG="$work/cfg/lumeda-shell.json"

expect_bad() {  # expected-stderr args...
  local want="$1"
  shift
  run "$@"
  [[ $code -eq 2 ]] || fail "lumeda $*: exit $code, not 2"
  [[ "$err" == "$want" ]] || fail "lumeda $*: stderr '$err', not '$want'"
  [[ -z "$out" ]] || fail "lumeda $*: wrote '$out' on standard output"
}

expect_bad "--mode is one of auto, ask, plan" --mode fast
expect_bad "Unexpected two. See lumeda --help." one two
expect_bad "-p needs a value." -p
expect_bad "--mode needs a value." help --mode
expect_bad "Unknown option -x. See lumeda --help." -x
expect_bad "Unknown option -. See lumeda --help." -
expect_bad "Unknown option -x. See lumeda --help." --config "$work/other.json" -x

# An option takes the next argument whatever it is: here --mode is the
# agent's name, so no mode check fails and help runs.
run help --agent --mode
[[ $code -eq 0 ]] || fail "lumeda help --agent --mode: exit $code"

# The version, four ways.
want_version="Lumeda Shell $(sed -n 's/^version=//p' "$root/resources/version.properties" | tr -d '\r')"
for word in version -v -V --version; do
  run "$word"
  [[ $code -eq 0 ]] || fail "lumeda $word: exit $code"
  [[ "$out" == "$want_version" ]] || fail "lumeda $word: '$out', not '$want_version'"
done

# The usage text, three ways, naming the default configuration path.
usage() {
  cat <<USAGE
${want_version} - Lumeda in the terminal.

Usage:
  lumeda                               Chat with an agent (asks for a server and signs in the first time)
  lumeda login [server]                Sign in: asks for the server, username and password
  lumeda login <pairing link>          Connect with a link from Lumeda (Preferences › Connected clients); lumeda <link> too
      --token lmd_...                  Sign in with an access token instead
      --username NAME                  Do not ask for the username
      --password-stdin                 Read the password from standard input
  lumeda logout                        Sign out, and forget the session
  lumeda -p "message"                  Say one thing, print the answer, and leave
  lumeda update                        Install the newest version, checked against Lumeda's release key
  lumeda version                       The version (--version too)

Options for a chat:
  --workspace NAME   --agent NAME   --mode auto|ask|plan   --config FILE

The configuration is $1
USAGE
}
for args in help -h --help "help -p hi" "--config $work/elsewhere.json --help"; do
  # shellcheck disable=SC2086
  run $args
  [[ $code -eq 0 ]] || fail "lumeda $args: exit $code"
  [[ "$out" == "$(usage "$LUMEDA_SHELL_CONFIG")" ]] || fail "lumeda $args: usage differs:
$out"
  [[ -z "$err" ]] || fail "lumeda $args: stderr '$err'"
done
# Exactly one line feed after the last line.
"$LUMEDA_BIN" help | tail -c 2 | od -An -c | grep -q 'n$' || fail "usage does not end in a line feed"
[[ "$("$LUMEDA_BIN" help | tail -c 2 | od -An -tx1 | tr -d ' ')" != "0a0a" ]] ||
  fail "usage ends in an empty line"

# The default location without LUMEDA_SHELL_CONFIG.
(
  unset LUMEDA_SHELL_CONFIG
  run help
  [[ "$out" == *"The configuration is $HOME/.config/lumeda/lumeda-shell.json" ]] ||
    fail "default path under HOME: $(echo "$out" | tail -1)"
  export XDG_CONFIG_HOME="$work/xdg"
  run help
  [[ "$out" == *"The configuration is $work/xdg/lumeda/lumeda-shell.json" ]] ||
    fail "default path under XDG_CONFIG_HOME: $(echo "$out" | tail -1)"
  exit "$failures"
) || failures=$((failures + $?))

# Nothing above wrote a file, not even the configuration.
left="$(find "$work" -mindepth 1 -not -name out -not -name err -not -path "$HOME")"
[[ -z "$left" ]] || fail "files appeared: $left"

# A configuration file that is not JSON: one sentence on standard error,
# exit 1, and the file stays as the person wrote it.
mkdir -p "$work/cfg"
printf '{"server": "https://lumeda.example",' >"$LUMEDA_SHELL_CONFIG"
cp "$LUMEDA_SHELL_CONFIG" "$work/broken"
run logout
[[ $code -eq 1 ]] || fail "broken configuration: exit $code"
[[ "$err" == "The configuration file $LUMEDA_SHELL_CONFIG is not valid JSON ("*"); correct it or remove it." ]] ||
  fail "broken configuration: '$err'"
[[ "$(wc -l <"$work/err")" == 1 ]] || fail "broken configuration: more than one line"
cmp -s "$LUMEDA_SHELL_CONFIG" "$work/broken" || fail "a failed load changed the file"
# Values of the wrong kinds are no failure.
printf '{"server": 42, "mode": ["x"], "cookies": "sid", "commands": {"allow": "ls"}}' \
  >"$LUMEDA_SHELL_CONFIG"
run logout
[[ $code -eq 0 && "$out" == "Not signed in." ]] || fail "wrong kinds: $code '$out' '$err'"
grep -q '"server" *: *"42"' "$LUMEDA_SHELL_CONFIG" || fail "wrong kinds: the server was not kept"

# --config wins over LUMEDA_SHELL_CONFIG; a save under umask 022 is 0600.
(
  umask 022
  run --config "$work/chosen/lumeda-shell.json" logout
  [[ $code -eq 0 ]] || fail "--config logout: exit $code"
  [[ -f "$work/chosen/lumeda-shell.json" ]] || fail "--config: the named file was not written"
  [[ "$(stat -c %a "$work/chosen/lumeda-shell.json")" == 600 ]] || fail "--config: not 0600"
  [[ ! -e "$work/chosen/lumeda-shell.json.tmp" ]] || fail "--config: a .tmp was left"
  grep -q '"server" *: *"42"' "$LUMEDA_SHELL_CONFIG" || fail "--config: the other file was touched"
  exit "$failures"
) || failures=$((failures + $?))

# What an earlier update moved aside is removed at the next start, but only
# once the command line has been accepted.
mkdir -p "$work/bin"
cp "$LUMEDA_BIN" "$work/bin/lumeda"
echo "previous build" >"$work/bin/lumeda.old"
"$work/bin/lumeda" --mode fast >/dev/null 2>&1
[[ -e "$work/bin/lumeda.old" ]] || fail "a bad command line tidied the aside file"
"$work/bin/lumeda" version >/dev/null 2>&1
[[ ! -e "$work/bin/lumeda.old" ]] || fail "the aside file survived a start"
[[ -x "$work/bin/lumeda" ]] || fail "tidying removed the executable"

if ((failures)); then
  echo "$failures check(s) failed"
  exit 1
fi
echo "cli basics: all checks passed"
