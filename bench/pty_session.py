#!/usr/bin/env python3
"""The Shell on a pseudo-terminal (100x30) that this script drains, for the
speed benchmarks that need a real terminal but no tmux in the measure.

  pty_session.py print LUMEDA MESSAGE RUNS
      `lumeda -p MESSAGE` on the terminal; the median wall time in ms from
      the start to the end of its output.
  pty_session.py session LUMEDA MESSAGE RUNS
      the interactive chat on the terminal, one fresh session a run: from
      Enter after MESSAGE to the answer's last byte on the screen (the last
      output before 1 s of quiet); the median in ms.
  pty_session.py turns LUMEDA RUNS
      the interactive chat on the terminal against the soak world, RUNS
      turns one after another in one session: from the answer's last line
      on the screen to the prompt drawn again after it; the median and the
      95th percentile in ms.
  pty_session.py idle LUMEDA SECONDS
      the interactive chat at its prompt for SECONDS: CPU time used (user +
      system), the share of one core, resident memory at the start and the
      end, and whether any sound library is mapped.
  pty_session.py ahead LUMEDA KIB
      the interactive chat in a turn that waits (a server whose answer is
      held): KIB KiB of text typed ahead as fast as the terminal takes it;
      the Shell's CPU seconds from the first key until it shows a word typed
      after them all.
  pty_session.py paste LUMEDA KIB
      the interactive chat at its prompt: KIB KiB pasted in one bracketed
      paste (lines of 80 characters); the Shell's CPU seconds from the first
      byte until it has been idle for a second (that second not counted).

The configuration comes from LUMEDA_SHELL_CONFIG. The terminal answers the
cursor-position question at once, as a terminal does.
"""
import os
import pty
import select
import signal
import statistics
import struct
import sys
import termios
import fcntl
import time

ROWS, COLS = 30, 100
QUIET = 1.0


def spawn(argv):
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp(argv[0], argv)
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
    return pid, fd


def drain(fd, seconds, until=None):
    """Reads for at most `seconds`, answering cursor-position questions; stops
    early after `until` is seen (bytes), or at the end of the output. Returns
    (bytes read, time of the last byte, ended)."""
    got = bytearray()
    last = time.monotonic()
    end = last + seconds
    while time.monotonic() < end:
        ready, _, _ = select.select([fd], [], [], min(0.05, max(0.0, end - time.monotonic())))
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            return got, last, True
        if not chunk:
            return got, last, True
        last = time.monotonic()
        if b"\x1b[6n" in chunk:
            os.write(fd, b"\x1b[%d;1R" % ROWS)
        got += chunk
        if until is not None and until in got:
            return got, last, False
    return got, last, False


def until_quiet(fd, limit):
    """Reads until QUIET seconds pass with no output; the time of the last byte."""
    last = time.monotonic()
    deadline = last + limit
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 65536)
            except OSError:
                return last
            if not chunk:
                return last
            if b"\x1b[6n" in chunk:
                os.write(fd, b"\x1b[%d;1R" % ROWS)
            last = time.monotonic()
        elif time.monotonic() - last >= QUIET:
            return last
    raise SystemExit("the output never went quiet")


def stop(pid, fd):
    try:
        os.kill(pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    drain(fd, 5)
    os.waitpid(pid, 0)
    os.close(fd)


def at_prompt(lumeda):
    pid, fd = spawn([lumeda])
    drain(fd, 30, until="› ".encode())
    until_quiet(fd, 30)
    return pid, fd


def print_mode(lumeda, message, runs):
    times = []
    for _ in range(runs):
        began = time.monotonic()
        pid, fd = spawn([lumeda, "-p", message])
        _, last, ended = drain(fd, 300)
        os.waitpid(pid, 0)
        os.close(fd)
        if not ended:
            raise SystemExit("print mode did not end")
        times.append((last - began) * 1000)
    return statistics.median(times)


def session(lumeda, message, runs):
    times = []
    for _ in range(runs):
        pid, fd = at_prompt(lumeda)
        os.write(fd, message.encode() + b"\r")
        began = time.monotonic()
        last = until_quiet(fd, 300)
        times.append((last - began) * 1000)
        stop(pid, fd)
    return statistics.median(times)


def turns(lumeda, runs):
    pid, fd = at_prompt(lumeda)
    times = []
    for n in range(1, runs + 1):
        os.write(fd, b"turn %d lines 3\r" % n)
        got, _, ended = drain(fd, 60, until=b"End of answer %d." % n)
        if ended or b"End of answer %d." % n not in got:
            raise SystemExit("turn %d never ended" % n)
        answered = time.monotonic()
        got, last, ended = drain(fd, 60, until="› ".encode())
        if ended or "› ".encode() not in got:
            raise SystemExit("no prompt after turn %d" % n)
        times.append((last - answered) * 1000)
        # Whatever the prompt still draws is read before the next message.
        until_quiet(fd, 30)
    stop(pid, fd)
    times.sort()
    return statistics.median(times), times[max(0, int(round(0.95 * len(times))) - 1)]


def cpu_ticks(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def rss_kib(pid):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def idle(lumeda, seconds):
    pid, fd = at_prompt(lumeda)
    tick = os.sysconf("SC_CLK_TCK")
    rss0, cpu0 = rss_kib(pid), cpu_ticks(pid)
    drain(fd, seconds)
    rss1, cpu1 = rss_kib(pid), cpu_ticks(pid)
    maps = open(f"/proc/{pid}/maps").read()
    sound = sorted({line.split()[-1] for line in maps.splitlines()
                    if any(n in line for n in ("libSDL2", "libmpg123", "liblumeda-sound", "libasound", "libpulse"))})
    stop(pid, fd)
    used = (cpu1 - cpu0) / tick
    print(f"idle {seconds} s at the prompt: CPU {used:.2f} s ({100 * used / seconds:.3f} % of one core); "
          f"RSS {rss0} KiB at the start, {rss1} KiB at the end ({rss1 - rss0:+d} KiB); "
          f"sound libraries mapped: {', '.join(sound) if sound else 'none'}")


def feed(fd, data, marker, pid=None):
    """Writes `data` while draining the output, then waits (at most 600 s)
    until `marker` is shown, or, without a marker, until the Shell `pid` has
    used no CPU for a second."""
    view = memoryview(data)
    seen = bytearray()
    deadline = time.monotonic() + 600
    # A blocking write would wait for room while the Shell waits for its
    # output to be read.
    os.set_blocking(fd, False)
    last_ticks, last_change = None, time.monotonic()
    while time.monotonic() < deadline:
        want_write = len(view) > 0
        ready_r, ready_w, _ = select.select([fd], [fd] if want_write else [], [], 0.05)
        if ready_r:
            try:
                chunk = os.read(fd, 1 << 20)
            except BlockingIOError:
                chunk = b""
            except OSError:
                raise SystemExit("the Shell ended")
            if b"\x1b[6n" in chunk:
                os.write(fd, b"\x1b[%d;1R" % ROWS)
            if not want_write and marker:
                seen += chunk
                if marker in seen:
                    return
                del seen[:-len(marker)]
        if not want_write and not marker:
            now = time.monotonic()
            ticks = cpu_ticks(pid)
            if ticks != last_ticks:
                last_ticks, last_change = ticks, now
            elif now - last_change >= 1.0:
                return
        if ready_w and want_write:
            try:
                n = os.write(fd, view[:4096])
            except BlockingIOError:
                n = 0
            view = view[n:]
    raise SystemExit("the marker never showed")


def text_of(kib, line):
    words = b"lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
    out = bytearray()
    while len(out) < kib * 1024:
        out += words
    out = bytes(out[:kib * 1024])
    if line:
        out = b"\n".join(out[i:i + line] for i in range(0, len(out), line))
    return out


def taken(lumeda, kib, paste):
    pid, fd = at_prompt(lumeda)
    tick = os.sysconf("SC_CLK_TCK")
    if paste:
        body = b"\x1b[200~" + text_of(kib, 80) + b"\x1b[201~"
        marker = None
    else:
        # The held answer keeps the turn open while the keys come.
        os.write(fd, b"hello\r")
        drain(fd, 30, until="Waiting".encode())
        # The region ticks while the answer waits: no quiet to wait for.
        drain(fd, 1)
        body = text_of(kib, 0)
        # Ctrl+U, then a word: shown once every key before it was taken.
        marker = b"zqxjend"
        body += b"\x15" + marker
    cpu0 = cpu_ticks(pid)
    began = time.monotonic()
    feed(fd, body, marker, pid)
    cpu1 = cpu_ticks(pid)
    wall = time.monotonic() - began - (1.0 if paste else 0.0)
    os.set_blocking(fd, True)
    rss = rss_kib(pid)
    stop(pid, fd)
    what = "pasted at the prompt" if paste else "typed ahead during a turn"
    print(f"{kib} KiB {what}: CPU {(cpu1 - cpu0) / tick:.2f} s, wall {wall:.2f} s, RSS {rss} KiB")


def main():
    mode = sys.argv[1]
    if mode == "print":
        print("%.1f" % print_mode(sys.argv[2], sys.argv[3], int(sys.argv[4])))
    elif mode == "session":
        print("%.1f" % session(sys.argv[2], sys.argv[3], int(sys.argv[4])))
    elif mode == "turns":
        median, p95 = turns(sys.argv[2], int(sys.argv[3]))
        print("turn to prompt over %s turns: median %.1f ms, p95 %.1f ms" % (sys.argv[3], median, p95))
    elif mode == "idle":
        idle(sys.argv[2], int(sys.argv[3]))
    elif mode in ("ahead", "paste"):
        taken(sys.argv[2], int(sys.argv[3]), mode == "paste")
    else:
        raise SystemExit(__doc__)


if __name__ == "__main__":
    main()
