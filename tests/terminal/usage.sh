#!/usr/bin/env bash
# /usage in the real executable, in tmux (NO_COLOR, updates off): before
# the first message, after resuming a chat (its counts in the de_DE, en_US
# and C number styles) and after a turn priced 0.005.
# shellcheck source=../support/information.sh
source "$(dirname "$0")/../support/information.sh"

# --- /usage in three number styles. The locales are made here, in a
# folder of our own (no root needed).
locales="$work/locales"
mkdir -p "$locales"
for l in de_DE en_US; do
  localedef -i "$l" -f UTF-8 "$locales/$l.UTF-8" >/dev/null 2>&1
  [[ -d "$locales/$l.UTF-8" ]] || fail "localedef could not make $l.UTF-8"
done
declare -A style=([de]="LC_ALL=de_DE.UTF-8" [en]="LC_ALL=en_US.UTF-8" [c]="LANG=C.UTF-8 LC_NUMERIC=C")
declare -A input=([de]="1.234.567" [en]="1,234,567" [c]="1234567")
declare -A output=([de]="2.345" [en]="2,345" [c]="2345")
for s in de en c; do
  # shellcheck disable=SC2046,SC2086
  shell "usage-$s" -u LC_ALL -u LANG -u LC_NUMERIC LOCPATH="$locales" ${style[$s]} || continue
  if [[ $s == de ]]; then
    line usage-de "/usage"
    wait_for usage-de "Nothing said yet in this conversation."
    sleep 0.5
    screen usage-de | grep -qE "^  (input|output|cost|effort)  " && fail "usage at first showed more than the note"
    screen usage-de | grep -qxF "Plans" && fail "usage at first showed a title"
  fi
  line "usage-$s" "/resume Plans"
  wait_for "usage-$s" "Hi."
  line "usage-$s" "/usage"
  wait_for "usage-$s" "  input   ${input[$s]} tokens  (0 of them cached)" || continue
  want=("Plans" "  input   ${input[$s]} tokens  (0 of them cached)" "  output  ${output[$s]} tokens"
    "  cost    not priced, or none sent from here")
  for ((i = 1; i < ${#want[@]}; i++)); do
    got="$(row_after "usage-$s" "${want[i - 1]}")"
    [[ "${got%"${got##*[! ]}"}" == "${want[i]}" ]] || fail "usage-$s: after '${want[i - 1]}' came '$got'"
  done
  screen "usage-$s" | grep -qE "^  effort  " && fail "usage-$s: an effort line, and none is chosen"
  if [[ $s == de ]]; then
    # A turn priced 0.005, in the locale-free cost format.
    : >"$log"
    line usage-de "hello"
    wait_for usage-de "Noted."
    line usage-de "/usage"
    wait_for usage-de "  cost    \$0.0050 for the turns sent from here"
    screen usage-de | grep -qE "^  effort  " && fail "usage after a turn: an effort line, and none is chosen"
    grep -q '^POST /api/chats/c1/stream' "$log" || fail "the message did not go to the resumed chat"
  fi
done

((failures == 0)) || exit 1
echo "usage: all checks passed"
