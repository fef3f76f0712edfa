#!/usr/bin/env bash
# Streaming and start-up side by side, in one run: `lumeda -p` reading a 1 MiB
# markdown answer that the fake server streams in chunk events of about 64
# bytes, `curl -sN` reading the very same stream (the transfer floor), and
# `lowdown -tterm` rendering the same markdown from a local file; then the
# start-up of `lumeda version`, `lumeda -p` up to its first request,
# `curl --version` and `/bin/true`; and each answer on a pseudo-terminal, in
# print mode and in the interactive session (bench/pty_session.py). Three
# generated documents: prose (lists, code, links, quotes), pipe tables, and
# one line of a megabyte. Prints the median times, the peak memory and the
# ratios against the goals.
#   bench/print_mode_table.sh [runs] [build-dir]
# The build directory defaults to build-bench (a release build, made here
# when missing). hyperfine and lowdown are installed when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-10}"
build="${2:-build-bench}"

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v lowdown >/dev/null || need+=(lowdown)
command -v curl >/dev/null || need+=(curl)
command -v python3 >/dev/null || need+=(python3)
[[ -x /usr/bin/time ]] || need+=(time)
if ((${#need[@]})); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
if [[ ! -x "$build/lumeda" || ! -x "$build/tests/lumeda-fakeserver" ]]; then
  bash scripts/setup.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j"${JOBS:-$(nproc)}" --target lumeda lumeda-fakeserver
fi
lumeda="$(realpath "$build/lumeda")"

work="$(mktemp -d)"
server_pid=
stop_server() {
  if [[ -n $server_pid ]]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  server_pid=
}
finish() {
  stop_server
  rm -rf "$work"
}
trap finish EXIT

# shellcheck source=../tests/support/terminal.sh
source tests/support/terminal.sh
export LUMEDA_FAKESERVER_BIN="$build/tests/lumeda-fakeserver"
export LUMEDA_SHELL_CONFIG="$work/lumeda-shell.json"
export LUMEDA_SHELL_UPDATES=off

# The three documents, about 1 MiB each, the same every run.
python3 - "$work" <<'EOF'
import sys
out, size = sys.argv[1], 1 << 20
words = ("the shell streams each answer as it arrives and renders markdown for the "
         "terminal while agents run tools on this computer").split()
def sentence(k):
    s = " ".join([words[k % len(words)].capitalize()] +
                 [words[(k * 7 + j * 3) % len(words)] for j in range(1, 12)])
    if k % 5 == 0: s += " with **bold words**"
    if k % 7 == 0: s += " and `code_span()`"
    if k % 11 == 0: s += f" see [the docs](https://lumeda.example/docs/{k})"
    if k % 13 == 0: s += f" at https://lumeda.example/page/{k}"
    if k % 3 == 0: s += " *quietly*"
    return s + "."
def prose(k):
    kind = k % 6
    if kind == 0: return f"## Section {k}\n\n"
    if kind == 1: return " ".join(sentence(k * 4 + j) for j in range(4)) + "\n\n"
    if kind == 2: return "".join(f"- {sentence(k + j)}\n" for j in range(4)) + "\n"
    if kind == 3: return "".join(f"{j}. {sentence(k + j)}\n" for j in range(1, 4)) + "\n"
    if kind == 4: return f"```cpp\nint answer{k}() {{\n  return {k};  // the answer\n}}\n```\n\n"
    return f"> {sentence(k)}\n\n"
def table(k):
    rows = "".join(f"| item {k}-{j} | {k * 31 + j} | {words[(k + j) % len(words)]} "
                   f"**{words[(k * j) % len(words)]}** | [site](https://lumeda.example/{k}/{j}) |\n"
                   for j in range(10))
    return "| Name | Count | Note | Link |\n|:---|---:|:---:|---|\n" + rows + "\n"
for name, piece, end in (("prose", prose, ""), ("tables", table, ""),
                         ("line", lambda k: sentence(k) + " ", "\n")):
    parts, n, k = [], 0, 0
    while n < size:
        p = piece(k); parts.append(p); n += len(p); k += 1
    with open(f"{out}/{name}.md", "w") as f: f.write("".join(parts) + end)
EOF

# median of the numbers on standard input
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# peak NAME COMMAND...: the median peak resident set, in MiB, of three runs.
peak() {
  for _ in 1 2 3; do
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>&1 || true
    tail -n1 "$work/rss"
  done | median | awk '{ printf "%.1f", $1 / 1024 }'
}
# times JSON INDEX: the median wall time of hyperfine's INDEXth command, in ms.
times() {
  python3 -c 'import json,sys; print("%.1f" % (json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"] * 1000))' "$1" "$2"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
# loaded COMMAND...: how many shared objects the loader maps for it, at
# start and later (LD_DEBUG=files), the program's own file included.
loaded() { LD_DEBUG=files "$@" 2>&1 >/dev/null </dev/null | grep -c "generating link map" || true; }

sessions=()
row() { printf '%-22s %12s %12s %12s %9s %9s\n' "$@"; }
echo "Each figure: the median of $runs runs (time, ms) or of 3 runs (peak memory, MiB)."
echo
row "answer" "curl -sN" "lumeda -p" "lowdown" "÷curl" "÷lowdown"
for doc in prose tables line; do
  # A file of its own for each server's address: a reused one can still hold
  # the last server's address when it is first read.
  LUMEDA_FAKESERVER_ANSWER="$work/$doc.md" start_fake_server demo-file "$work/$doc.url"
  login_libraries=$(loaded "$lumeda" login "$url" --token lmd_demo)
  message="Stream the $doc document."
  curl_cmd=(curl -sN -X POST -H "Content-Type: application/json" -H "Authorization: Bearer lmd_demo"
    -H "Accept: text/event-stream" -d '{"text":"x","attachmentIds":[],"voice":false}'
    "$url/api/chats/c1/stream")
  # hyperfine takes each command as one string: quote every argument.
  printf -v curl_line '%q ' "${curl_cmd[@]}"
  printf -v lumeda_line '%q ' "$lumeda" -p "$message"
  printf -v lowdown_line '%q ' lowdown -tterm "$work/$doc.md"
  hyperfine -N --style none --warmup 2 --runs "$runs" --export-json "$work/$doc.json" \
    "$curl_line" "$lumeda_line" "$lowdown_line" >/dev/null 2>&1
  c=$(times "$work/$doc.json" 0)
  l=$(times "$work/$doc.json" 1)
  d=$(times "$work/$doc.json" 2)
  cm=$(peak "${curl_cmd[@]}")
  lm=$(peak "$lumeda" -p "$message")
  dm=$(peak lowdown -tterm "$work/$doc.md")
  row "$doc (ms)" "$c" "$l" "$d" "$(ratio "$l" "$c")" "$(ratio "$l" "$d")"
  row "$doc (MiB)" "$cm" "$lm" "$dm" "$(ratio "$lm" "$cm")" "$(ratio "$lm" "$dm")"
  # The same answer on a pseudo-terminal the script drains: print mode from
  # its start to its last byte, the interactive session from Enter to the
  # answer's last byte; one of each in turn.
  for _ in $(seq "$runs"); do
    python3 bench/pty_session.py print "$lumeda" "$message" 1 >>"$work/$doc.pty-print"
    python3 bench/pty_session.py session "$lumeda" "$message" 1 >>"$work/$doc.pty-session"
  done
  pp=$(median <"$work/$doc.pty-print")
  ps=$(median <"$work/$doc.pty-session")
  sessions+=("$(row "$doc on a pty (ms)" "$pp" "$ps" "" "$(ratio "$ps" "$pp")" "")")
  [[ $doc == prose ]] && prose_peak=$lm
  stop_server
done
# Memory is flat in the answer's length: the prose sixteen times over, 16 MiB,
# needs no more than the one.
for _ in $(seq 16); do cat "$work/prose.md"; done >"$work/prose16.md"
LUMEDA_FAKESERVER_ANSWER="$work/prose16.md" start_fake_server demo-file "$work/prose16.url"
"$lumeda" login "$url" --token lmd_demo >/dev/null
m16=$(peak "$lumeda" -p "Stream the long document.")
row "prose ×16 (MiB)" "" "$m16" "" "" ""
echo "                       (÷ the 1 MiB prose: $(ratio "$m16" "$prose_peak"))"
stop_server
echo
row "answer" "lumeda -p" "session" "" "÷print" ""
printf '%s\n' "${sessions[@]}"

# `lumeda -p` up to its first request: a server address where nothing
# listens, so the run ends at its first connection.
echo
closed_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
python3 - "$LUMEDA_SHELL_CONFIG" "http://127.0.0.1:$closed_port" <<'EOF'
import json, sys
path, server = sys.argv[1], sys.argv[2]
config = json.load(open(path))
config["server"] = server
json.dump(config, open(path, "w"))
EOF
hyperfine -N -i --style none --warmup 3 --runs $((runs * 3)) --export-json "$work/start.json" \
  "curl --version" "$lumeda version" "/bin/true" "$lumeda -p hello" >/dev/null 2>&1 || true
c=$(times "$work/start.json" 0)
v=$(times "$work/start.json" 1)
t=$(times "$work/start.json" 2)
p=$(times "$work/start.json" 3)
row "start-up" "curl --version" "lumeda" "/bin/true" "÷curl" ""
row "lumeda version (ms)" "$c" "$v" "$t" "$(ratio "$v" "$c")" ""
row "lumeda -p → 1st request" "$c" "$p" "$t" "$(ratio "$p" "$c")" ""
echo
echo "Shared objects loaded: lumeda version $(loaded "$lumeda" version), lumeda -p $(loaded "$lumeda" -p hello)" \
  "(to its first request), lumeda login $login_libraries, curl --version $(loaded curl --version)"
echo "Goals: lumeda -p ≤ 1.5 × curl, ≤ 0.6 × lowdown (prose, tables), ≤ 1 × lowdown (line);"
echo "       peak ≤ 14 MiB, 16 MiB of prose no more; lumeda version ≤ 0.6 × curl --version; -p to its first request ≤ 0.8 ×;"
echo "       the session on a pty ≤ 1.3 × print mode on a pty."
