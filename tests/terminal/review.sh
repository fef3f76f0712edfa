#!/usr/bin/env bash
# /review in the interactive chat, with the real executable and real git
# against the fake server's review world, in tmux (160x40, updates off): a
# repository with three changes reviewed with the skill of workspace Home and
# with the plain prompt in Lab, the findings with plain links and an escape
# byte made visible, --fix asking for the fixes, an answer without findings,
# two targets refused, and Tab offering --fix and the branches.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-review-$$"
chat_world
wait_rounds=300
tmux_width=160
tmux_height=40

# git sees nothing of the machine's configuration, and commits as one person.
export GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null
export GIT_AUTHOR_NAME=Tess GIT_AUTHOR_EMAIL=tess@example.com
export GIT_COMMITTER_NAME=Tess GIT_COMMITTER_EMAIL=tess@example.com

FIX_MESSAGE="Now apply the fixes for the findings you reported, one at a time, with terminal_run. Mark every command that changes a file dangerous, so the person approves it. Run the tests afterwards where there are any, and say what you changed."

# The repository: branches main, docs and feature; three changes: src/a.c
# edited, src/b.c staged, and an untracked note with letters outside ASCII
# (one beyond the 16-bit range, which counts as two characters).
repo="$work/repo"
mkdir -p "$repo/src"
(
  cd "$repo" || exit 1
  git init -q -b main .
  seq 1 20 | sed 's/^/int line/; s/$/;/' >src/a.c
  printf 'void b(void) {}\n' >src/b.c
  git add . && git commit -q -m "First"
  git branch docs && git branch feature
  sed -i 's/^int line10;$/int line10 = 1;/' src/a.c
  printf 'void b(void) { open(); }\n' >src/b.c
  git add src/b.c
  printf 'Café notes 🎉\nsecond line\n' >notes.md
) || { echo "the repository could not be made"; exit 1; }
root="$(cd "$repo" && pwd -P)"

# review_chat NAME WORKSPACE: the chat in WORKSPACE, started in the
# repository's src folder; the script ends when it never comes.
review_chat() {
  (cd "$repo/src" && chat "$1" --workspace "$2")
  wait_for "$1" "workspace $2" || exit 1
}
# ask NAME TEXT: types TEXT at the prompt and sends it.
ask() {
  keys "$1" C-u
  type_paced "$1" "$2"
  keys "$1" Enter
}
# The text of the n-th stream post in $log (from 1).
posted_text() {
  streamed | sed -n "$1p" | python3 -c 'import json, sys; print(json.load(sys.stdin)["text"], end="")'
}
posts() { streamed | wc -l; }
# A count with commas between groups of three digits.
grouped() { python3 -c 'import sys; print(f"{int(sys.argv[1]):,}")' "$1"; }
# diff_length N: the UTF-16 length of the diff block in the n-th post's text.
diff_length() {
  posted_text "$1" | python3 -c '
import sys
t = sys.stdin.read()
start = t.index("```diff\n") + len("```diff\n")
end = t.index("```\n\nEnd your answer with the findings")
print(len(t[start:end].encode("utf-16-le")) // 2)'
}

serve review
signed_in home
# Links in their plain form, so the finding's target shows as text.
python3 - "$cfg" <<'EOF'
import json, sys
c = json.load(open(sys.argv[1]))
c["links"] = "plain"
json.dump(c, open(sys.argv[1], "w"))
EOF

# --- Two targets are refused before anything is sent.
review_chat home Home
: >"$log"
ask home "/review a b"
wait_for home "Review one thing at a time: /review [--fix] [branch or path]."
sleep 0.5
(($(posts) == 0)) || fail "home: two targets sent $(posts) messages"

# --- Tab after "/review " offers --fix and the branches.
keys home C-u
type_paced home "/review "
keys home Tab
if wait_for home "  feature"; then
  for word in "--fix" "docs" "feature" "main"; do
    screen home | grep -qx -- "  $word" || fail "home: Tab did not offer '$word'"
  done
fi
keys home Escape
keys home C-u

# --- The review with the skill of Home, and its findings.
: >"$log"
ask home "/review"
wait_for home "  note     check the cache"
(($(posts) == 1)) || fail "home: $(posts) messages sent, not one"
n="$(diff_length 1)"
wait_for home "Reviewing the uncommitted changes in $root: 3 files, $(grouped "$n") characters."
wait_for home "With the skill /code-review"
[[ "$(posted_text 1)" == "/code-review Review the uncommitted changes in $root."$'\n\n'* ]] ||
  fail "home: the message starts '$(posted_text 1 | head -c 80)'"
posted_text 1 | grep -qF "Café notes 🎉" || fail "home: the untracked note is not in the message"
wait_for home "Findings"
wait_for home "  high     src/a.c:10 (file://$root/src/a.c) Off by one"
wait_for home "  medium   src/b.c (file://$root/src/b.c) The handle ␛[31mleaks"

# --- --fix: the same review, then the fix message alone.
: >"$log"
ask home "/review --fix"
for _ in $(seq 300); do (($(posts) >= 2)) && break; sleep 0.05; done
(($(posts) == 2)) || fail "home: --fix sent $(posts) messages, not two"
[[ "$(posted_text 2)" == "$FIX_MESSAGE" ]] || fail "home: the fix message was '$(posted_text 2)'"
wait_for home "I fixed the off-by-one and the leak."
leave_chat home

# --- Lab has no skill marker: the plain prompt, no skill line.
signed_in lab
review_chat lab Lab
: >"$log"
ask lab "/review"
wait_for lab "  note     check the cache"
[[ "$(posted_text 1)" == "Review this code change: the uncommitted changes in $root."$'\n\n'"Find real bugs first - "* ]] ||
  fail "lab: the message starts '$(posted_text 1 | head -c 80)'"
scrollback lab | grep -qF "With the skill" && fail "lab: a skill was named without a marker"
leave_chat lab

# --- An answer without a findings block: "No findings." and no fix turn.
serve review-plain
signed_in plain
review_chat plain Home
: >"$log"
ask plain "/review --fix"
wait_for plain "No findings."
sleep 1
(($(posts) == 1)) || fail "plain: $(posts) messages sent, not one"

# --- A cut diff: its note names the files left out with their controls
# shown, so a file's name neither paints the screen nor sets the title.
head -c 160000 /dev/zero | tr '\0' x >"$repo/big.txt"
printf 'b\n' >"$repo/$(printf 'z\033[41mRED\033[0m\033]0;TITLE-SET\007.txt')"
: >"$log"
ask plain "/review"
wait_for plain "left out: big.txt, notes.md, z␛[41mRED␛[0m␛]0;TITLE-SET␇.txt."
for _ in $(seq 300); do (($(posts) >= 1)) && break; sleep 0.05; done
title="$(tmux -L "$sock" display-message -p -t plain '#{pane_title}')"
[[ $title != *TITLE-SET* ]] || fail "plain: a file name set the terminal's title to '$title'"
tmux -L "$sock" capture-pane -p -e -t plain | grep -aq $'\e\\[41m' &&
  fail "plain: a file name painted the screen"
leave_chat plain

exit $((failures > 0))
