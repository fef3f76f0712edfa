#!/usr/bin/env bash
# Typing ahead at speed, with the real executable on a pseudo-terminal
# (100x30) against a fake server whose answer waits: a 512 KB bracketed paste
# at the prompt, then 400 KB typed ahead during the turn it starts, as fast
# as the terminal takes them, must each be taken within 10 s of the Shell's
# CPU (the keys waiting share a redraw, so the cost grows with the text, not
# with its square), and both messages reach the server intact.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-typingahead-$$"
chat_world

serve turns-held
signed_in ahead
LUMEDA_SHELL_CONFIG="$cfg" python3 - "$LUMEDA_BIN" "$log" <<'PY' || fail "the pty checks failed"
import fcntl, json, os, pty, select, signal, struct, sys, termios, time

lumeda, log = sys.argv[1], sys.argv[2]
ROWS, COLS = 30, 100
CPU_LIMIT = 10.0
pid, fd = pty.fork()
if pid == 0:
    os.execv(lumeda, [lumeda])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
os.set_blocking(fd, False)
tick = os.sysconf("SC_CLK_TCK")
seen = bytearray()

def cpu():
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def pump(data=b"", want=None, seconds=60.0, limit=None, idle=False):
    """Writes `data` while reading the output, until `want` shows (or, when
    `idle`, until the Shell has used no CPU for a second); False on time-out
    or once the Shell's CPU since `limit[0]` passes `limit[1]`."""
    view = memoryview(data)
    deadline = time.monotonic() + seconds
    last, since = None, time.monotonic()
    while time.monotonic() < deadline:
        if limit and cpu() - limit[0] > limit[1]:
            print(f"FAIL: more than {limit[1]} s of CPU, {len(view)} bytes still to type")
            return False
        r, w, _ = select.select([fd], [fd] if len(view) else [], [], 0.05)
        if r:
            try:
                chunk = os.read(fd, 1 << 20)
            except BlockingIOError:
                chunk = b""
            except OSError:
                return False
            if b"\x1b[6n" in chunk:
                os.write(fd, b"\x1b[%d;1R" % ROWS)
            seen.extend(chunk)
            del seen[:-4096]
        if w and len(view):
            try:
                view = view[os.write(fd, view[:4096]):]
            except BlockingIOError:
                pass
        if not len(view) and want is not None and want in seen:
            return True
        if not len(view) and idle:
            now, used = time.monotonic(), cpu()
            if used != last:
                last, since = used, now
            elif now - since >= 1.0:
                return True
    return want is None

def reached(text, seconds=60):
    """Until the request log holds `text` as a JSON string's contents."""
    want = json.dumps(text)[1:-1].encode()
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        pump(b"", None, 0.5)
        if want in open(log, "rb").read():
            return True
    return False

ok = pump(want="\u203A ".encode(), seconds=60)
# A paste of 512 KB at the prompt, in lines, then keys: it is taken in
# pieces, and the keys after it still edit the line (Left, then Backspace).
line = "pasted in a hurry, line after line "
pasted = "\n".join(line * 2 for _ in range(512 * 1024 // (2 * len(line) + 1)))
start = cpu()
ok = ok and pump(b"\x1b[200~" + pasted.encode() + b"\x1b[201~ typed\x1b[D\x7f", None, 600,
                 (start, CPU_LIMIT), idle=True)
print(f"512 KB pasted: {cpu() - start:.2f} s of CPU")
# Sent, it starts the turn the keys below are typed ahead in.
ok = ok and pump(b"\r", "Waiting for the model".encode(), 600)
if ok and not reached(pasted + " typd"):
    print("FAIL: the pasted message did not reach the server intact")
    ok = False
words = b"typed ahead while the agent works "
text = (words * (400 * 1024 // len(words) + 1))[:400 * 1024].rstrip()
start = cpu()
# Enter queues the message once every key before it was taken.
ok = ok and pump(text + b"\r", "queued \u00B7 ".encode(), 600, (start, CPU_LIMIT))
used = cpu() - start
print(f"400 KB typed ahead: {used:.2f} s of CPU")
if ok:
    # The turn ends 2 s after the interrupt request; the queued message goes then.
    os.write(fd, b"\x03")
    if not reached(text.decode()):
        print("FAIL: the queued message did not reach the server intact")
        ok = False
os.kill(pid, signal.SIGTERM)
pump(b"", None, 5)
try:
    os.waitpid(pid, 0)
except ChildProcessError:
    pass
sys.exit(0 if ok else 1)
PY

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "typing_ahead: all passed"
