# Sourced by the terminal tests of pictures in the input line
# (tests/terminal/pictures_*.sh): the real executable in tmux against the
# fake server's "pictures" world, on a real clipboard. The script sets
# $kind ("x11": Xvfb and xclip; "wayland": weston and wl-clipboard) and
# calls picture_checks; no_display_checks runs a session without any.
set -uo pipefail

: "${LUMEDA_BIN:?LUMEDA_BIN names the lumeda executable}"
: "${LUMEDA_FAKESERVER_BIN:?LUMEDA_FAKESERVER_BIN names the fake server}"
work="$(mktemp -d)"
here="$(dirname "${BASH_SOURCE[0]}")"
# shellcheck source=terminal.sh
source "$here/terminal.sh"
# shellcheck source=displays.sh
source "$here/displays.sh"
sock="lumeda-pictures-$kind-$$"
servers=()
cleanup() {
  tmux -L "$sock" kill-server 2>/dev/null
  stop_displays
  for pid in "${servers[@]}"; do kill "$pid" 2>/dev/null; done
  rm -rf "$work"
}
trap cleanup EXIT
fresh_home
wait_rounds=300
# Chips hold whole paths: a wide window keeps a line on one row.
tmux_width=220
tmux_height=40

no_display="No clipboard: there is no display here (no WAYLAND_DISPLAY or DISPLAY) - over ssh the clipboard is the other computer's."

# ---- files

# be32 N: four bytes, most significant first.
be32() { printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $(($1 >> 24 & 255)) $(($1 >> 16 & 255)) $(($1 >> 8 & 255)) $(($1 & 255)))"; }
# make_png WIDTH HEIGHT BYTES FILE: a PNG signature and header of that size,
# padded to exactly BYTES bytes.
make_png() {
  {
    printf '\211PNG\r\n\032\n\000\000\000\015IHDR'
    be32 "$1"
    be32 "$2"
    printf '\010\006\000\000\000\000\000\000\000'
  } >"$4"
  head -c $(($3 - 33)) /dev/urandom >>"$4"
}

files="$work/files"
mkdir -p "$files"
make_png 64 48 2934 "$files/shot.png"
make_png 800 600 6000 "$files/big.png"
make_png 10 10 1500 "$files/a.png"
make_png 10 10 1600 "$files/b.png"
printf '%%PDF-1.4\n%%%%EOF\n' >"$files/c d.pdf"
printf 'Meeting notes\n' >"$files/notes.txt"
# Named as pictures and not to be read: a FIFO, and a file past 64 MiB.
mkfifo "$files/pipe.png"
truncate -s 67108865 "$files/huge.png"

# ---- the clipboard, through the tools themselves

# clip_env: the `env` words for the Shell and the tools on this clipboard.
clip_env() { if [[ $kind == x11 ]]; then x_env; else wayland_env; fi; }
# put TYPE FILE: the clipboard offers FILE's bytes as TYPE.
put() {
  # shellcheck disable=SC2046
  if [[ $kind == x11 ]]; then
    env $(clip_env) xclip -selection clipboard -t "$1" -i "$2" >/dev/null 2>&1
  else
    env $(clip_env) wl-copy --type "$1" <"$2" >/dev/null 2>&1
  fi
}
# got TYPE: the clipboard's bytes in TYPE, on standard output.
got() {
  # shellcheck disable=SC2046
  if [[ $kind == x11 ]]; then
    env $(clip_env) timeout 10 xclip -selection clipboard -t "$1" -o 2>/dev/null
  else
    env $(clip_env) timeout 10 wl-paste --no-newline --type "$1" 2>/dev/null
  fi
}
# offered: the types the clipboard offers, one a line.
offered() {
  # shellcheck disable=SC2046
  if [[ $kind == x11 ]]; then
    env $(clip_env) timeout 10 xclip -selection clipboard -t TARGETS -o 2>/dev/null
  else
    env $(clip_env) timeout 10 wl-paste --list-types 2>/dev/null
  fi
}
tool() { if [[ $kind == x11 ]]; then echo xclip; else echo wl-clipboard; fi; }

# ---- the session

# shell NAME ENV...: the chat in its own window, working in $files, with
# the given `env` words (unsets first), NO_COLOR (unless $painted is set)
# and the configuration $cfg; waits for the prompt.
shell() {
  local name="$1"
  shift
  local colour=NO_COLOR=1
  [[ -n ${painted:-} ]] && colour=COLORTERM=truecolor
  start "$name" cd "'$files'" "&&" env "$@" "$colour" TERM=xterm-256color \
    "LUMEDA_SHELL_CONFIG='$cfg'" "'$LUMEDA_BIN'"
  wait_for "$name" "Workspace Home · agent Coder" && wait_for "$name" "› "
}
line() {
  keys "$1" -l "$2"
  keys "$1" Enter
}
# The row of the input line: the last row that starts with the prompt.
prompt_row() { screen "$1" | grep "^› " | tail -n1 | sed 's/ *$//'; }
# wait_prompt NAME REGEX: until the input line matches REGEX (extended).
wait_prompt() {
  for _ in $(seq "$wait_rounds"); do
    prompt_row "$1" | grep -qE -- "$2" && return 0
    sleep 0.05
  done
  fail "$1: the input line never matched '$2': '$(prompt_row "$1")'"
  return 1
}

# The fake server's log: uploads and message posts.
uploads() { grep -ac '^POST /api/workspaces/[^/]*/attachments$' "$log"; }
posts() { grep -ac '^POST /api/chats/[^/]*/stream$' "$log"; }
last_post() { grep -a -A1 '^POST /api/chats/[^/]*/stream$' "$log" | tail -n1; }
# wait_count FUNCTION N: until FUNCTION counts N.
wait_count() {
  for _ in $(seq "$wait_rounds"); do
    [[ "$($1)" -ge "$2" ]] && return 0
    sleep 0.05
  done
  fail "$1 never reached $2 (at $($1))"
  return 1
}
# answered N: the N-th message was posted and its turn is over, the empty
# prompt back: a key pressed during a turn goes to the turn's own keys, so
# a paste must wait for the prompt.
answered() {
  wait_count posts "$1" || return
  empty_prompt "$s" && return 0
  fail "$s: the prompt never came back empty after message $1"
  return 1
}
# empty_prompt NAME: until the input line is empty. An empty prompt is a
# lone "›": tmux drops the blank after it.
empty_prompt() {
  for _ in $(seq "$wait_rounds"); do
    [[ "$(screen "$1" | grep -E '^›( |$)' | tail -n1 | sed 's/ *$//')" == "›" ]] && return 0
    sleep 0.05
  done
  return 1
}
# The id the fake server gives the n-th upload, and its kept bytes.
upload_id() { echo $((41 + $1)); }
kept() { curl -sf "$url/api/attachments/$1"; }
kept_type() { curl -sf -o /dev/null -w '%{content_type}' "$url/api/attachments/$1"; }
# sent_with TEXT IDS: the last message post carries the text (as JSON
# writes it) and exactly these attachment ids (a JSON array's inside).
sent_with() {
  local body
  body="$(last_post)"
  grep -qF -- "\"text\":\"$1\"" <<<"$body" || fail "the last post is not '$1': $body"
  grep -qE -- "\"attachmentIds\":\[$2\]" <<<"$body" || fail "the last post's ids are not [$2]: $body"
}

picture_checks() {
  local s="paste-$kind" n today stamp
  today="$(date +%Y%m%d)"
  # shellcheck disable=SC2046
  shell "$s" $(clip_env) || return
  # The paste key survives the line reader's terminal set-up at every
  # prompt: it is pressed at the third.
  line "$s" "/usage"
  wait_for "$s" "Nothing said yet in this conversation."
  line "$s" "first"
  wait_for "$s" "Noted."
  answered 1

  # --- A picture on the clipboard becomes a chip after the word; Enter
  # sends the word with the picture's id.
  put image/png "$files/shot.png"
  keys "$s" -l "look"
  keys "$s" C-v
  stamp='pasted-image-[0-9]{8}-[0-9]{6}\.png'
  wait_prompt "$s" "^› look \[image 1: $stamp · 2 KB\]$" || return
  n="$(uploads)"
  [[ "$(prompt_row "$s")" == *"pasted-image-$today-"* || "$(prompt_row "$s")" == *"pasted-image-$(date +%Y%m%d)-"* ]] ||
    fail "the picture's name does not carry today's date: $(prompt_row "$s")"
  [[ "$(kept "$(upload_id "$n")" | od -An -tx1)" == "$(od -An -tx1 <"$files/shot.png")" ]] ||
    fail "the uploaded picture is not the clipboard's bytes"
  [[ "$(kept_type "$(upload_id "$n")")" == image/png* ]] || fail "uploaded as $(kept_type "$(upload_id "$n")")"
  grep -aqE "filename=\"$stamp\"" "$log" || fail "no upload named pasted-image-…png"
  keys "$s" Enter
  answered 2
  sent_with "look" "\"$(upload_id "$n")\""

  # --- Backspace right after the chip and its blank takes both off, and
  # the picture with them.
  put image/png "$files/shot.png"
  keys "$s" -l "look"
  keys "$s" C-v
  wait_prompt "$s" "^› look \[image 1: $stamp · 2 KB\]$" || return
  keys "$s" BSpace
  wait_prompt "$s" "^› look$"
  keys "$s" Enter
  answered 3
  sent_with "look" ""

  # --- With a chip in the line and an attached file, the status row names
  # only the file.
  line "$s" "/attach ./notes.txt"
  wait_for "$s" "Attached notes.txt (14 B) - it goes with your next message."
  put image/png "$files/shot.png"
  keys "$s" -l "both"
  keys "$s" C-v
  wait_prompt "$s" "^› both \[image 1: $stamp · 2 KB\]$"
  wait_for "$s" "📎 notes.txt 14 B"
  screen "$s" | grep -qF "2 attached" && fail "the status row counted the chip's picture"
  n="$(uploads)"
  keys "$s" Enter
  answered 4
  sent_with "both" "\"$((n + 40))\",\"$(upload_id "$n")\""

  # --- A file manager's copy: two pictures become chips, the PDF stays as
  # quoted text; pictures that cannot be read are said so, not pasted as
  # text, a FIFO at once.
  printf 'file://%s/a.png\r\nfile://%s/missing.png\r\nfile://%s/b.png\r\nfile://%s/c%%20d.pdf\r\nfile://%s/pipe.png\r\n' \
    "$files" "$files" "$files" "$files" "$files" >"$work/uris"
  put text/uri-list "$work/uris"
  keys "$s" C-v
  wait_prompt "$s" "^› \[image 1: $files/a.png · 1 KB\] \[image 2: $files/b.png · 1 KB\] \"$files/c d.pdf\"$"
  wait_for "$s" "missing.png could not be read: no such file or directory."
  wait_for "$s" "pipe.png could not be read: it is not a regular file."
  keys "$s" C-u
  keys "$s" Enter

  # --- Copied text with Windows line ends arrives with line feeds.
  printf 'one\r\ntwo' >"$work/crlf.txt"
  put text/plain "$work/crlf.txt"
  n="$(posts)"
  keys "$s" C-v
  wait_prompt "$s" "^› one$"
  keys "$s" Enter
  answered $((n + 1))
  sent_with 'one\ntwo' ""

  # --- A bracketed paste of a picture's path gives its chip; of a text
  # file's path, the text as pasted.
  tmux -L "$sock" set-buffer -b path "$files/shot.png"
  tmux -L "$sock" paste-buffer -p -b path -t "$s"
  wait_prompt "$s" "^› \[image 1: $files/shot.png · 2 KB\]$"
  tmux -L "$sock" set-buffer -b path "$files/notes.txt"
  tmux -L "$sock" paste-buffer -p -b path -t "$s"
  wait_prompt "$s" "^› \[image 1: $files/shot.png · 2 KB\] $files/notes.txt$"
  keys "$s" C-u
  # A picture's path that cannot be read is said so and leaves no text.
  tmux -L "$sock" set-buffer -b path "$files/huge.png"
  tmux -L "$sock" paste-buffer -p -b path -t "$s"
  wait_for "$s" "huge.png could not be read: it is larger than 64 MiB."
  empty_prompt "$s" || fail "the unreadable picture's path stayed in the line: $(prompt_row "$s")"
  keys "$s" Enter

  # --- A path alone is offered for attaching: "y" uploads it, anything
  # else sends the line.
  n="$(uploads)"
  line "$s" "./notes.txt"
  wait_for "$s" "Attach notes.txt? [y/N] "
  line "$s" "y"
  wait_for "$s" "Attached notes.txt (14 B) - it goes with your next message."
  wait_count uploads $((n + 1))
  n="$(posts)"
  line "$s" "./notes.txt"
  wait_for "$s" "Attach notes.txt? [y/N] "
  keys "$s" Enter
  wait_count posts $((n + 1))
  sent_with './notes.txt' "\"$(upload_id "$(uploads)")\""

  # --- /paste with a message sends it at once with the picture; with text
  # on the clipboard it says so and sends nothing.
  put image/png "$files/big.png"
  n="$(posts)"
  line "$s" "/paste hello"
  wait_for "$s" "Attached pasted-image-"
  screen "$s" | grep -qE "^Attached $stamp 800×600$" || fail "/paste: no 'Attached …png 800×600' line"
  wait_count posts $((n + 1))
  sent_with "hello" "\"$(upload_id "$(uploads)")\""
  put text/plain "$work/crlf.txt"
  n="$(posts)"
  line "$s" "/paste hi"
  wait_for "$s" "The clipboard holds text, not a picture. Copy the picture itself (in a browser: right-click › Copy image)."
  sleep 1
  [[ "$(posts)" == "$n" ]] || fail "/paste with text on the clipboard sent a message"
  # Files named as pictures are attached; one that is not there is said so.
  printf 'file://%s/a.png\r\nfile://%s/missing.png\r\n' "$files" "$files" >"$work/uris"
  put text/uri-list "$work/uris"
  n="$(uploads)"
  line "$s" "/paste"
  wait_for "$s" "Attached a.png (1 KB) - it goes with your next message."
  wait_for "$s" "There is no file $files/missing.png."
  [[ "$(uploads)" == $((n + 1)) ]] || fail "/paste of two files uploaded $(($(uploads) - n))"
  line "$s" "/detach all"

  # --- Pictures that answers showed go onto the clipboard.
  line "$s" "show two pictures"
  wait_for "$s" "pictures 1-2 · /copy-image <n> copies one to the clipboard"
  line "$s" "/copy-image"
  wait_for "$s" "✓ Picture 2 (chart 800×600 png) is on the clipboard, through $(tool)."
  [[ "$(got image/png | od -An -tx1)" == "$(kept 8 | od -An -tx1)" ]] ||
    fail "the clipboard does not hold the chart's bytes"
  # An answer that fails after showing a picture numbers nothing: the next
  # answer's pictures follow on from 2.
  line "$s" "a failing picture"
  wait_for "$s" "✗ The model is overloaded."
  answered "$(posts)"
  screen "$s" | grep -qF "picture 3 · /copy-image copies it to the clipboard" &&
    fail "the failed answer's picture was numbered"
  line "$s" "more pictures"
  wait_for "$s" "pictures 3-4 · /copy-image <n> copies one to the clipboard"
  line "$s" "/copy-image 4"
  wait_for "$s" "✓ Picture 4 (photo 800×600 png) is on the clipboard, through $(tool)."
  offered | grep -qx "image/png" || fail "the photo served as image/jpeg is not offered as image/png: $(offered | tr '\n' ' ')"
  offered | grep -qx "image/jpeg" && fail "the photo's PNG bytes are offered as image/jpeg"
  [[ "$(got image/png | od -An -tx1)" == "$(kept 10 | od -An -tx1)" ]] ||
    fail "the clipboard does not hold the photo's bytes"
  line "$s" "/copy-image 3"
  wait_for "$s" "✓ Picture 3 (diagram svg) is on the clipboard, through $(tool)."
  offered | grep -qx "image/svg+xml" || fail "the diagram is not offered as image/svg+xml"
  line "$s" "/copy-image LIST"
  wait_for "$s" "There is no picture LIST: there are 4. /copy-image list names them."
}

# said_twice NAME: until the screen holds the no-display reason twice.
said_twice() {
  for _ in $(seq "$wait_rounds"); do
    [[ "$(screen "$1" | grep -cF "$no_display")" -ge 2 ]] && return 0
    sleep 0.05
  done
  return 1
}

no_display_checks() {
  local s="none"
  # shellcheck disable=SC2046
  shell "$s" $(no_display_env) || return
  line "$s" "show two pictures"
  wait_for "$s" "pictures 1-2 · /copy-image <n> copies one to the clipboard"
  local before
  before="$(grep -ac '^GET /api/attachments/' "$log")"
  line "$s" "/copy-image"
  wait_for "$s" "$no_display"
  [[ "$(grep -ac '^GET /api/attachments/' "$log")" == "$before" ]] ||
    fail "/copy-image without a clipboard fetched the picture"
  keys "$s" C-v
  said_twice "$s" || fail "Ctrl+V without a clipboard did not say why"

  # In colour, Ctrl+V says the reason as a warning: painted as /version
  # paints it on its clipboard line, and unlike that line's label.
  s="painted"
  # shellcheck disable=SC2046
  painted=1 shell "$s" $(no_display_env) || return
  line "$s" "/version"
  wait_for "$s" "$no_display"
  keys "$s" C-v
  said_twice "$s"
  local sgr='\x1b\[[0-9;:]*m'
  local painted_lines version_paint key_paint label_paint
  painted_lines="$(tmux -L "$sock" capture-pane -p -e -t "$s" | grep -aF "No clipboard: ")"
  version_paint="$(grep -aF "clipboard  " <<<"$painted_lines" | grep -aoP "($sgr)+(?=No clipboard: )" | head -n1)"
  key_paint="$(grep -avF "clipboard  " <<<"$painted_lines" | grep -aoP "($sgr)+(?=No clipboard: )" | head -n1)"
  label_paint="$(grep -aF "clipboard  " <<<"$painted_lines" | grep -aoP "($sgr)+(?=  clipboard  )" | head -n1)"
  [[ -n $version_paint && $version_paint == "$key_paint" ]] ||
    fail "Ctrl+V's reason is not painted as /version's warning: $(printf %q "$key_paint") vs $(printf %q "$version_paint")"
  [[ $version_paint != "$label_paint" ]] || fail "the warning is painted as the muted label"
}
