#!/usr/bin/env bash
# The interactive chat's start-up: from `lumeda` starting on a pseudo-terminal
# (100x30) to its first prompt drawn, against the local fake server (signed in
# with a token, one workspace), several rounds; prints each round and the
# median in milliseconds. The goal is at most 100 ms in a release build.
#   bench/chat_startup.sh [rounds] [build-dir]
# The build directory defaults to build-bench (a release build).
set -euo pipefail
cd "$(dirname "$0")/.."
rounds="${1:-20}"
build="${2:-build-bench}"
# shellcheck source=world.sh
source bench/world.sh
bench_world demo

python3 - "$build/lumeda" "$rounds" <<'PY'
import fcntl, os, pty, select, statistics, struct, sys, termios, time

binary, rounds = sys.argv[1], int(sys.argv[2])
times = []
for _ in range(rounds):
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.environ["TERM"] = "xterm-256color"
        os.execv(binary, [binary])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 30, 100, 0, 0))
    seen, shown = b"", None
    deadline = start + 20
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.5)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen += chunk
        # A cursor-position question gets its answer, as a terminal gives it.
        if b"\x1b[6n" in chunk:
            os.write(fd, b"\x1b[26;1R")
        if shown is None and "› ".encode() in seen:
            shown = time.monotonic()
            os.write(fd, b"/quit\r")
    os.waitpid(pid, 0)
    os.close(fd)
    if shown is None:
        print("no prompt within 20 s")
        sys.exit(1)
    times.append((shown - start) * 1000)
    print(f"{times[-1]:.1f} ms")
print(f"median {statistics.median(times):.1f} ms over {len(times)} rounds")
PY
