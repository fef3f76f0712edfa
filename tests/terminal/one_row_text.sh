#!/usr/bin/env bash
# Outside text where one row is meant, with the real executable on a pseudo-
# terminal (100x30) against a fake server whose workspace and agents carry
# line breaks and bidirectional controls in their names, and a door job whose
# directory and reason carry them too. The raw bytes the Shell writes are
# checked: each field shows its payload as visible stand-ins on one row, and
# no line break or bidirectional control of the server's reaches the terminal.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
# shellcheck source=../support/terminal.sh
source "$(dirname "$0")/../support/terminal.sh"
sock="lumeda-onerow-$$"
chat_world

serve demo-hostile
signed_in hostile
LUMEDA_SHELL_CONFIG="$cfg" python3 - "$LUMEDA_BIN" "$url" <<'PY' || fail "the pty checks failed"
import fcntl, json, os, pty, select, struct, sys, termios, time, urllib.request

lumeda, url = sys.argv[1], sys.argv[2]
ROWS, COLS = 30, 100
pid, fd = pty.fork()
if pid == 0:
    os.execv(lumeda, [lumeda, "--mode", "ask"])
fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
raw = bytearray()
failures = []

def read_until(want, seconds=30):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if want.encode() in raw:
            return True
        ready, _, _ = select.select([fd], [], [], 0.05)
        if not ready:
            continue
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        if b"\x1b[6n" in chunk:
            os.write(fd, b"\x1b[%d;1R" % ROWS)
        raw.extend(chunk)
    return want.encode() in raw

def expect(field, shown):
    if not read_until(shown, 20):
        failures.append(f"{field}: never showed {shown!r}")

def keys(text):
    for c in text:
        os.write(fd, c.encode())
        time.sleep(0.02)

# field | what it shows, its payloads made visible on one row
expect("workspace line", "Home\u240Aforged\uFFFDemoh")
expect("status row", "first\u240Asecond\u240D\u240Athird")
expect("window title", "\x1b]0;Lumeda \u00B7 Homeforgedemoh\x07")
read_until("\u203A ", 20)
time.sleep(1)
keys("/agent\r")
for shown in ["first\u240Asecond\u240D\u240Athird", "rtl\uFFFDevil", "line\uFFFDsep",
              "para\uFFFDsep", "next\uFFFDline", "mark\uFFFDend"]:
    expect("chooser item", shown)
keys("\x1b")
time.sleep(0.5)
job = json.dumps({"command": "echo hi", "cwd": "/srv/a\nb\r\nc",
                  "reason": "To say\u202E hello", "timeoutSeconds": 5}).encode()
urllib.request.urlopen(urllib.request.Request(url + "/fake/door/run", data=job,
                       headers={"Content-Type": "application/json"}), timeout=10).read()
expect("approval box in row", "/srv/a\u240Ab\u240D\u240Ac")
expect("approval box why row", "To say\uFFFD hello")
expect("choices row", "Decline (d)")
keys("d")
read_until("Declined", 20)
keys("/exit\r")
read_until("\x00never", 5)

# Nothing of the payloads reaches the terminal as it came.
for name, seq in [("U+202E", "\u202E"), ("U+2028", "\u2028"), ("U+2029", "\u2029"),
                  ("U+200F", "\u200F"), ("NEL", "\u0085"), ("a raw line feed in a name", "first\n"),
                  ("a raw line feed in a name", "\nsecond"), ("a raw CR in a name", "second\r"),
                  ("a raw line feed in the workspace", "Home\n"), ("a raw line feed in a directory", "/srv/a\n")]:
    if seq.encode() in raw:
        failures.append(f"{name} reached the terminal")
try:
    os.waitpid(pid, 0)
except ChildProcessError:
    pass
for f in failures:
    print("FAIL:", f)
sys.exit(1 if failures else 0)
PY

if ((failures)); then
  echo "$failures failures"
  exit 1
fi
echo "one_row_text: all passed"
