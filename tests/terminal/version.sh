#!/usr/bin/env bash
# /version in the real executable, in tmux (NO_COLOR, updates off): the
# clipboard line under a private X server with xclip, under weston with
# wl-clipboard, and with no display at all; the terminal line under WSL.
# shellcheck source=../support/information.sh
source "$(dirname "$0")/../support/information.sh"

# --- /version: the clipboard as this session finds it, and the terminal.
no_display="No clipboard: there is no display here (no WAYLAND_DISPLAY or DISPLAY) - over ssh the clipboard is the other computer's."
if have Xvfb xclip && start_x; then
  # shellcheck disable=SC2046
  if shell x11 $(x_env); then
    line x11 "/version"
    wait_for x11 "  clipboard  xclip"
    screen x11 | grep -qE "^Lumeda Shell [0-9]" || fail "x11: no version line"
    screen x11 | grep -qxF "  server     $url" || fail "x11: no server line '$url'"
    screen x11 | grep -qxF "  terminal   $term · Linux" || fail "x11: no terminal line for $term"
  fi
  # Under WSL (no powershell.exe here) the clipboard is still X's.
  # shellcheck disable=SC2046
  if shell wsl $(x_env) WSL_DISTRO_NAME=Debian; then
    line wsl "/version"
    wait_for wsl "  terminal   $term · Linux (WSL)"
    screen wsl | grep -qxF "  clipboard  xclip" || fail "wsl: no xclip line"
  fi
  if have weston wl-copy wl-paste && start_weston; then
    # shellcheck disable=SC2046
    if shell wayland $(wayland_env); then
      line wayland "/version"
      wait_for wayland "  clipboard  wl-clipboard"
    fi
  else
    fail "weston did not come up"
  fi
  stop_displays
else
  fail "no X server (Xvfb and xclip are installed by scripts/setup.sh)"
fi
# The reason is longer than 100 columns: a wider window keeps it on one row.
tmux_width=200
# shellcheck disable=SC2046
if shell none $(no_display_env); then
  line none "/version"
  wait_for none "  clipboard  $no_display"
fi
tmux_width=100

((failures == 0)) || exit 1
echo "version: all checks passed"
