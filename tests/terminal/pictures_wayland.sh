#!/usr/bin/env bash
# Pictures in the input line under weston with wl-clipboard, in the real
# executable: the paste key, chips and Backspace, a file manager's copy,
# text, bracketed pastes of paths, the offer of a pasted path, /paste and
# /copy-image.
kind=wayland
# shellcheck source=../support/pictures.sh
source "$(dirname "$0")/../support/pictures.sh"

serve pictures
signed_in main
if have Xvfb weston wl-copy wl-paste && start_x && start_weston; then
  picture_checks
else
  fail "no Wayland compositor (weston and wl-clipboard are installed by scripts/setup.sh)"
fi

((failures == 0)) || exit 1
echo "pictures_wayland: all checks passed"
