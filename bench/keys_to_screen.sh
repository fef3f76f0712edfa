#!/usr/bin/env bash
# Keys to screen while an answer streams: the interactive chat in tmux
# (100x30) against the local fake server's "turns-large" answer (about
# 1 MiB paced over 20 s); 200 keys typed ahead one at a time, each timed from
# tmux send-keys until capture-pane shows it in the typed line under the live
# region. The same 200 keys typed into `cat` in the same tmux give the
# baseline (tmux, the pseudo-terminal and the polling). Prints p50 and p95 of
# both in milliseconds and the difference of the p95s; the goal is at most
# 30 ms, in a release build.
#   bench/keys_to_screen.sh [keys] [build-dir]
# The build directory defaults to build-bench (a release build).
set -euo pipefail
cd "$(dirname "$0")/.."
count="${1:-200}"
build="${2:-build-bench}"
sock="lumeda-keysbench-$$"
bench_finish() { tmux -L "$sock" kill-server 2>/dev/null || true; }
# shellcheck source=world.sh
source bench/world.sh
bench_world turns-large

tmux -L "$sock" -u new-session -d -s chat -x 100 -y 30 "'$build/lumeda'; sleep 60"
tmux -L "$sock" set -g escape-time 0
tmux -L "$sock" -u new-session -d -s cat -x 100 -y 30 "cat"

python3 - "$sock" "$count" <<'PY'
import random, statistics, subprocess, sys, time

sock, count = sys.argv[1], int(sys.argv[2])
BATCH = 40  # keys per line: the typed line stays within the 100 columns


def tmux(*args):
    return subprocess.run(["tmux", "-L", sock, *args], check=True, capture_output=True,
                          text=True).stdout


def rows(target):
    return [r.rstrip() for r in tmux("capture-pane", "-p", "-t", target).split("\n")]


def wait(target, seen, limit=30.0):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        if any(seen(r) for r in rows(target)):
            return True
        time.sleep(0.001)
    raise SystemExit(f"{target}: the screen never showed what was typed")


def measure(target, shown, clear):
    times = []
    rng = random.Random(7)
    typed = ""
    for n in range(count):
        if n and n % BATCH == 0:
            clear()
            typed = ""
        key = rng.choice("abcdefghijklmnopqrstuvwxyz")
        typed += key
        want = typed
        start = time.monotonic()
        tmux("send-keys", "-t", target, "-l", key)
        wait(target, lambda r: shown(r, want))
        times.append((time.monotonic() - start) * 1000)
    return times


def p(times, q):
    return statistics.quantiles(times, n=100)[q - 1]


# The chat: a message, then keys while the answer streams.
wait("chat", lambda r: r.startswith("›"))
time.sleep(1)
tmux("send-keys", "-t", "chat", "-l", "go")
tmux("send-keys", "-t", "chat", "Enter")
wait("chat", lambda r: "Line of the long answer" in r)


def chat_clear():
    tmux("send-keys", "-t", "chat", "C-u")
    wait("chat", lambda r: r.startswith("›") and "type to queue a message" in r)


chat = measure("chat", lambda r, t: r in ("› " + t, "› " + t + "▏"), chat_clear)
# The answer must still have been streaming at the last key.
if not any("Writing" in r or "Ctrl+O expand" in r for r in rows("chat")):
    print("note: the answer ended before the last key; use fewer keys")


def cat_clear():
    tmux("send-keys", "-t", "cat", "Enter")
    time.sleep(0.05)


base = measure("cat", lambda r, t: r == t, cat_clear)
print(f"chat while streaming: p50 {p(chat, 50):.1f} ms  p95 {p(chat, 95):.1f} ms  ({count} keys)")
print(f"cat baseline:         p50 {p(base, 50):.1f} ms  p95 {p(base, 95):.1f} ms")
print(f"p95 over cat: {p(chat, 95) - p(base, 95):.1f} ms (goal: at most 30 ms)")
PY
