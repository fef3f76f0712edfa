#pragma once
// Turns the characters typed on the terminal into keys: a plain character,
// a lone Esc, or an escape sequence (the bytes after ESC, such as "[A" for
// the up arrow). A push parser: the caller reads the characters and passes
// in how long it waited; the decoder never reads nor looks at a clock.

#include <cstdint>
#include <functional>
#include <string>

namespace lumeda {

struct Key {
  static constexpr int32_t ESC = 27;

  // The character typed; ESC for a lone Esc and for an escape sequence.
  int32_t code = 0;
  // What followed ESC; empty for a lone Esc and a plain character.
  std::string sequence;

  bool operator==(const Key&) const = default;
};

class KeyDecoder {
 public:
  // How long a key after ESC may take to count as part of its sequence,
  // and how long each further key of the sequence may take.
  static constexpr int64_t FIRST_MILLIS = 40;
  static constexpr int64_t NEXT_MILLIS = 10;

  using Emit = std::function<void(const Key&)>;
  // Whether a character ends an escape sequence (after the first that follows ESC).
  using Ends = bool (*)(int32_t);

  // An ASCII letter or "~" ends a sequence.
  static bool asciiEnds(int32_t c);
  // Any Unicode letter or "~" ends a sequence.
  static bool letterEnds(int32_t c);

  explicit KeyDecoder(Emit emit, Ends ends = asciiEnds);

  // One character as TtyInput::read gives it.
  void feed(int32_t c);
  // The caller waited `elapsedMillis` after the last character and nothing
  // came: a pending Esc or sequence is given as it stands once the wait
  // reaches waitMillis().
  void timeout(int64_t elapsedMillis);
  // How long to wait for the next character before calling timeout: -1
  // when nothing is pending (wait as long as you like).
  int64_t waitMillis() const;
  bool pending() const { return state_ != State::IDLE; }

 private:
  enum class State { IDLE, AFTER_ESC, IN_SEQUENCE };
  void give(Key key);

  const Emit emit_;
  const Ends ends_;
  State state_ = State::IDLE;
  std::string sequence_;
};

// Reads the next whole key with `read` (a reader of TtyInput::read's kind:
// a character, or a negative value when none came in time or the input
// ended), waiting as the decoder asks. `ms` bounds the wait for the first
// character (below 0: without limit). The negative value when no key came:
// the reader's own result for its first character.
using KeyReader = std::function<int32_t(int64_t)>;
struct KeyRead {
  Key key;
  int32_t failure = 0;  // 0 when a key was read; else what the reader gave
};
KeyRead readKey(KeyDecoder::Ends ends, const KeyReader& read, int64_t ms = -1);

}  // namespace lumeda
