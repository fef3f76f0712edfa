#!/usr/bin/env bash
# Update news and /update in the interactive chat, with a copy of the
# executable built with a test release key, against the fake server's demo
# world beside a release site, in tmux (160x40): the news at start-up with a
# withdrawal, the offer in the status row, /update installing a signed
# release of 1,258,291 bytes over the copy, the notice leaving the row, and
# a release site that answers 5 s late: the prompt comes without waiting for
# it, and the offer reaches the row later.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
: "${LUMEDA_TESTKEYS_BIN:?LUMEDA_TESTKEYS_BIN names lumeda built with the test release key}"
: "${LUMEDA_TEST_PRIVATE_KEY:?LUMEDA_TEST_PRIVATE_KEY names the test release key}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-update-$$"
chat_world
wait_rounds=300
tmux_width=160
tmux_height=40

# The release: a script that says who it is, padded to 1,258,291 bytes.
release="$work/release"
{
  printf '#!/bin/sh\necho "new build"\nexit 0\n'
  head -c 1258291 /dev/zero | tr '\0' '#'
} | head -c 1258291 >"$release"

# copy_of NAME: a copy of the test-key build in a folder of its own.
copy_of() {
  mkdir -p "$work/$1/bin"
  cp "$LUMEDA_TESTKEYS_BIN" "$work/$1/bin/lumeda"
  chmod 0755 "$work/$1/bin/lumeda"
  echo "$work/$1/bin/lumeda"
}
# offer JSON-MEMBERS: the release site offers 1.0.55 from now on.
offer() {
  curl -s -f -X POST -H 'Content-Type: application/json' \
    -d "{\"version\":\"1.0.55\",\"file\":\"$release\",\"key\":\"$LUMEDA_TEST_PRIVATE_KEY\"$1}" \
    "$url/fake/release" >/dev/null || fail "the release site took no offer"
}
# update_chat NAME PROGRAM: the chat of PROGRAM with the release site on $url
# and the periodic check on.
update_chat() {
  start "$1" env -u LUMEDA_SHELL_UPDATES "LUMEDA_SHELL_CONFIG='$cfg'" \
    "LUMEDA_SHELL_UPDATE_URL='$url'" "'$2'"
}

copy="$(copy_of news)"
running="$("$copy" version | sed 's/^Lumeda Shell //')"

# --- News at start-up, the offer in the row, and /update.
serve release
offer ',"withdrawn":"it loses drafts"'
signed_in news
update_chat news "$copy"
wait_for news "Lumeda Shell 1.0.55 is out - /update to install it."
wait_for news "This version, $running, was withdrawn: it loses drafts · /update"
wait_for news "update to 1.0.55 · /update"
wait_for news "› "
keys news -l "/update"
keys news Enter
wait_for news "✓ Lumeda Shell 1.0.55 is installed at $copy; its signature checked against Lumeda's release key."
wait_for news "This session goes on as $running. /quit and start lumeda again to use it."
text="$(scrollback news)"
for line in "Lumeda Shell 1.0.55 · published 2025-06-01" "What is new" "Faster start" \
  "Fewer surprises" "Downloading 1.2 MB…"; do
  grep -qF -- "$line" <<<"$text" || fail "news: /update did not show '$line'"
done
grep -qF "## What is new" <<<"$text" && fail "news: the notes were not rendered"
cmp -s "$copy" "$release" || fail "news: the copy is not the release"
[[ "$(stat -c %a "$copy")" == 755 ]] || fail "news: the copy's mode is $(stat -c %a "$copy")"
[[ "$("$copy")" == "new build" ]] || fail "news: the installed release does not run"
ls -A "$work/news/bin" | grep -qvx lumeda && fail "news: left beside the copy: $(ls -A "$work/news/bin")"
wait_gone news "update to 1.0.55"
leave_chat news

# --- A release site 5 s late: the prompt comes first, with no news, and the
# offer reaches the row when the periodic check's answer comes.
serve release
offer ',"lateMs":5000'
signed_in late
copy="$(copy_of late)"
now_ms() { echo $(($(date +%s%N) / 1000000)); }
began=$(now_ms)
update_chat late "$copy"
# asked: when the site was first asked; prompt: when the prompt came. The
# start-up waits 2 s for its news at most, so the prompt comes well before
# the site answers, 5 s after it was asked.
asked=0 prompt=0
for _ in $(seq 600); do
  ((asked == 0)) && grep -qF "GET /api/clients/shell/latest" "$log" && asked=$(now_ms)
  screen late | grep -qE '^›( |$)' && prompt=$(now_ms) && break
  sleep 0.05
done
((asked == 0)) && grep -qF "GET /api/clients/shell/latest" "$log" && asked=$(now_ms)
echo "late: the prompt came $((prompt - began)) ms after the start, $((prompt - asked)) ms after the site was asked"
if ((prompt == 0 || asked == 0)); then
  fail "late: no prompt ($prompt) or the site was never asked ($asked)"
elif ((prompt - asked >= 4800)); then
  fail "late: the prompt waited for the site's answer"
fi
screen late | grep -qF "update to" && fail "late: the offer was in the row before the site answered"
wait_for late "update to 1.0.55 · /update"
scrollback late | grep -qF "is out" && fail "late: news of a site that answered too late"
leave_chat late

exit $((failures > 0))
