#!/usr/bin/env bash
# The commands that change how the session looks and which keys it takes,
# and the rules display, with the real executable against the fake server's
# "commands" world, in tmux (100x30, true colour, updates off): /theme with
# a colour set, drawn and saved, refused and reset; /config with a key set
# and used, refusals that save nothing and its chooser; and /rules with a
# pattern that is no regular expression.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-theme-keys-$$"
chat_world
wait_rounds=300

# The chat in its own window with true colour, and its first prompt.
coloured_chat() { start "$1" env COLORTERM=truecolor "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"; }
ready() { wait_for "$1" "Workspace Home · agent Coder · mode auto" && wait_for "$1" "› "; }
# The changed accent and the warning colour, as true colour.
ACCENT_CHANGED="38;2;79;127;197m"
WARNING="38;2;245;158;11m"

serve commands

# --- /theme: one colour set, kept and drawn; the default again; a reset.
signed_in theme
coloured_chat theme
if ready theme; then
  run_line theme "/theme Accent 4F7FC5" "  ████ accent is now #4f7fc5."
  wait_setting theme '{"accent": "#4f7fc5"}'
  for _ in $(seq 100); do
    tmux -L "$sock" capture-pane -e -p -t theme | grep -qF "${ACCENT_CHANGED}─" && break
    sleep 0.05
  done
  tmux -L "$sock" capture-pane -e -p -t theme | grep -qF "${ACCENT_CHANGED}─" || fail "theme: the rule is not in the new accent"
  run_line theme "/theme accent #4f7fc4" "  ████ accent is now #4f7fc4."
  wait_setting theme '{}'
  run_line theme "/theme accent #fff" "#fff is not a colour; write it as #rrggbb."
  run_line theme "/theme blue #ffffff" "There is no colour called blue. The colours are accent, text, muted, success, warning, danger, thinking, code, message."
  wait_setting theme '{}'
  run_line theme "/theme text #101010" "  ████ text is now #101010."
  wait_setting theme '{"text": "#101010"}'
  run_line theme "/theme RESET x" "The colours are Lumeda's own again."
  wait_setting theme '{}'
fi

# --- /config: a key set and used, refusals that save nothing, the chooser.
signed_in shortcuts
coloured_chat shortcuts
if ready shortcuts; then
  run_line shortcuts "hello" "That is all."
  wait_for shortcuts "↑800 ↓90 "
  run_line shortcuts "/config details ctrl+k" "details is Ctrl+K now; kept in $cfg."
  wait_setting keys '{"details": "ctrl+k"}'
  wait_for shortcuts "Ctrl+K details"
  keys shortcuts C-o
  sleep 0.5
  screen shortcuts | grep -qF "▾ Thought" && fail "shortcuts: Ctrl+O still unfolds"
  keys shortcuts C-k
  # Unfolding repaints the whole transcript: the thought may sit above the screen.
  wait_for shortcuts "│ The person wants links. Some good, some not."
  wait_seen shortcuts "▾ Thought for 0.9s"
  keys shortcuts C-k
  wait_for shortcuts "▸ Thought for 0.9s"
  before="$(cat "$cfg")"
  run_line shortcuts "/config details ctrl+t" "Ctrl+T is sessions already; give one of them another key first. Nothing was changed."
  run_line shortcuts "/config details ctrl+c" '"ctrl+c" cannot be a shortcut: only Ctrl and a letter, and not one the terminal or the line already uses (Ctrl+C, D, H, I, J, L, M, Q, U, Z). Nothing was changed.'
  run_line shortcuts "/config reset ctrl+k" 'No shortcut "reset": they are details, sessions, send-now.'
  [[ "$(cat "$cfg")" == "$before" ]] || fail "shortcuts: a refusal changed the file"
  run_line shortcuts "/config Details ctrl k" "details is Ctrl+K now; kept in $cfg."
  # The chooser: an arrow keeps the key and leaves nothing in the line.
  run_line shortcuts "/config" "Shortcuts  ↑↓ choose"
  keys shortcuts Enter
  wait_for shortcuts "Press the new key for details - Ctrl and a letter; Esc keeps Ctrl+K."
  keys shortcuts Up
  wait_seen shortcuts "Kept."
  keys shortcuts -l "x"
  wait_for shortcuts "› x"
  screen shortcuts | grep -qF "[A" && fail "shortcuts: the arrow left '[A' behind"
  keys shortcuts C-u
  # A letter alone, and Enter (Ctrl+M), are refused.
  run_line shortcuts "/config" "Shortcuts  ↑↓ choose"
  keys shortcuts Enter
  wait_seen shortcuts "Press the new key for details" 2
  keys shortcuts -l "k"
  wait_seen shortcuts "That is not Ctrl and a letter; nothing was changed."
  run_line shortcuts "/config" "Shortcuts  ↑↓ choose"
  keys shortcuts Enter
  wait_seen shortcuts "Press the new key for details" 3
  keys shortcuts Enter
  wait_seen shortcuts '"ctrl+m" cannot be a shortcut'
  run_line shortcuts "/config details default" "details is Ctrl+O again, its default."
  for _ in $(seq 100); do
    [[ "$(setting keys)" == null || "$(setting keys)" == "{}" ]] && break
    sleep 0.05
  done
  [[ "$(setting keys)" == null || "$(setting keys)" == "{}" ]] || fail "shortcuts: the file's keys: $(setting keys)"
fi

# --- /rules with a deny pattern that is no regular expression.
signed_in rules
python3 - "$cfg" <<'EOF'
import json, sys
path = sys.argv[1]
config = json.load(open(path))
config["commands"]["deny"] = ["("]
json.dump(config, open(path, "w"))
EOF
coloured_chat rules
if ready rules; then
  run_line rules "/rules whatever" "Order: deny, ask, the ask mode, allow, then sudo and the agent's 'dangerous' are asked about. In $cfg."
  after_last rules "› /rules whatever" >"$work/rules.shown"
  grep -qxF "Local command rules - PCRE2 regular expressions found in the command line; first match wins." "$work/rules.shown" ||
    fail "rules: the heading: $(head -n3 "$work/rules.shown")"
  sed -n '/^  deny$/,/^  ask$/p' "$work/rules.shown" | grep -qxF '    (' || fail "rules: ( is not under deny: $(cat "$work/rules.shown")"
  grep -qxF '    \brm\s+-[a-zA-Z]*r[a-zA-Z]*f' "$work/rules.shown" || fail "rules: the default ask patterns are not listed"
  grep -qxF "  allow  (none)" "$work/rules.shown" || fail "rules: allow is not empty"
  problem='commands.deny[0] "(" is not a regular expression ('
  grep -A2 -F "Order: deny, ask" "$work/rules.shown" | grep -qF "$problem" || fail "rules: no problem after the order line"
  tmux -L "$sock" capture-pane -e -p -J -S -200 -t rules | grep -F "$problem" | grep -qF "$WARNING" ||
    fail "rules: the problem is not in the warning colour"
fi

((failures == 0)) || exit 1
echo "command_theme_keys: all checks passed"
