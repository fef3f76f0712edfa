#!/usr/bin/env bash
# Pictures in the input line on a private X server with xclip, in the real
# executable: the paste key, chips and Backspace, a file manager's copy,
# text, bracketed pastes of paths, the offer of a pasted path, /paste and
# /copy-image; then a session with no display at all.
kind=x11
# shellcheck source=../support/pictures.sh
source "$(dirname "$0")/../support/pictures.sh"

serve pictures
signed_in main
if have Xvfb xclip && start_x; then
  picture_checks
else
  fail "no X server (Xvfb and xclip are installed by scripts/setup.sh)"
fi
stop_displays
no_display_checks

((failures == 0)) || exit 1
echo "pictures_x11: all checks passed"
