# Sourced by the terminal tests that need a clipboard: a private X server
# (Xvfb on a display number it picks itself) and a Wayland compositor
# (weston's X11 back end inside that server: its headless back end has no
# seat for wl-clipboard). Both are stopped by their own process ids in
# stop_displays; clipboard owners (xclip, wl-copy) end with them. Needs
# $work; sets $display, and with weston $wl_socket and $wl_runtime.

xvfb_pid=""
weston_pid=""

# have PROGRAM...: all of them on the PATH.
have() {
  local p
  for p in "$@"; do command -v "$p" >/dev/null || return 1; done
}

# start_x: Xvfb on a free display; false when it does not come up in 20 s.
start_x() {
  local file="$work/display-$RANDOM"
  : >"$file"
  Xvfb -displayfd 3 -nolisten tcp 3>"$file" >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 400); do
    if grep -q '^[0-9]' "$file"; then
      display=":$(head -n1 "$file")"
      return 0
    fi
    sleep 0.05
  done
  return 1
}

# start_weston: weston inside the X server, on a socket of its own in a
# private runtime folder; false when the socket is not there in 20 s.
start_weston() {
  wl_runtime="$work/run-$RANDOM"
  mkdir -m 700 "$wl_runtime"
  wl_socket="lumeda-test-$$-$RANDOM"
  DISPLAY="$display" XDG_RUNTIME_DIR="$wl_runtime" weston --backend=x11-backend.so \
    --use-pixman --socket="$wl_socket" --idle-time=0 >/dev/null 2>&1 &
  weston_pid=$!
  for _ in $(seq 400); do
    [[ -S "$wl_runtime/$wl_socket" ]] && return 0
    sleep 0.05
  done
  return 1
}

# stop_one PID: ends one of ours and reaps it (a zombie still answers kill -0).
stop_one() {
  [[ -n $1 ]] || return 0
  local state
  kill "$1" 2>/dev/null
  for _ in $(seq 100); do
    state="$(ps -o stat= -p "$1" 2>/dev/null)"
    [[ -z $state || $state == Z* ]] && break
    sleep 0.05
  done
  kill -KILL "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}

stop_displays() {
  stop_one "$weston_pid"
  stop_one "$xvfb_pid"
  weston_pid=""
  xvfb_pid=""
}

# The words `env` takes for a program on that display: X alone, or Wayland
# (with X beside it, as a desktop has), or neither.
x_env() { echo "-u WAYLAND_DISPLAY DISPLAY=$display"; }
wayland_env() { echo "DISPLAY=$display WAYLAND_DISPLAY=$wl_socket XDG_RUNTIME_DIR=$wl_runtime"; }
no_display_env() { echo "-u WAYLAND_DISPLAY -u DISPLAY"; }
