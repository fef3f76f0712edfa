#include "tty/KeyDecoder.h"

#include "base/Regex.h"
#include "base/Text.h"

namespace lumeda {

bool KeyDecoder::asciiEnds(int32_t c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '~';
}

// PCRE2's property tables, not the C library's, so the answer does not
// depend on the process locale.
bool KeyDecoder::letterEnds(int32_t c) {
  if (c < 0x80) return asciiEnds(c);
  static const Regex letter("\\p{L}");
  std::string text;
  Text::append(text, static_cast<char32_t>(c));
  return letter.matches(text);
}

KeyDecoder::KeyDecoder(Emit emit, Ends ends) : emit_(std::move(emit)), ends_(ends) {}

void KeyDecoder::give(Key key) {
  state_ = State::IDLE;
  sequence_.clear();
  emit_(key);
}

void KeyDecoder::feed(int32_t c) {
  switch (state_) {
    case State::IDLE:
      if (c == Key::ESC) {
        state_ = State::AFTER_ESC;
      } else {
        emit_(Key{c, {}});
      }
      return;
    case State::AFTER_ESC:
      // The key right after ESC never ends the sequence: "[" and "O" open
      // one, and Alt with a letter is ESC and the letter.
      Text::append(sequence_, static_cast<char32_t>(c));
      state_ = State::IN_SEQUENCE;
      return;
    case State::IN_SEQUENCE:
      Text::append(sequence_, static_cast<char32_t>(c));
      if (ends_(c)) give(Key{Key::ESC, sequence_});
      return;
  }
}

void KeyDecoder::timeout(int64_t elapsedMillis) {
  int64_t wait = waitMillis();
  if (wait < 0 || elapsedMillis < wait) return;
  give(Key{Key::ESC, sequence_});
}

int64_t KeyDecoder::waitMillis() const {
  switch (state_) {
    case State::IDLE: return -1;
    case State::AFTER_ESC: return FIRST_MILLIS;
    case State::IN_SEQUENCE: return NEXT_MILLIS;
  }
  return -1;
}

KeyRead readKey(KeyDecoder::Ends ends, const KeyReader& read, int64_t ms) {
  KeyRead result;
  bool got = false;
  KeyDecoder decoder(
      [&](const Key& key) {
        result.key = key;
        got = true;
      },
      ends);
  while (!got) {
    int64_t wait = decoder.pending() ? decoder.waitMillis() : ms;
    int32_t c = read(wait);
    if (c >= 0) {
      decoder.feed(c);
    } else if (decoder.pending()) {
      // Nothing more within the wait, or the input ended: what is pending is the key.
      decoder.timeout(decoder.waitMillis());
    } else {
      result.failure = c;
      return result;
    }
  }
  return result;
}

}  // namespace lumeda
