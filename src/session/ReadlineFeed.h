#pragma once
// The bytes typed at the prompt on their way to readline. Readline in
// callback mode never times out a lone Esc, so the feed holds an ESC until
// the next byte: one within the wait goes on with it (Alt and a key, an
// arrow key), none within the wait makes a lone Esc, which the reader runs
// itself. It also follows bracketed pastes: inside one an ESC is text, and
// a paste whose end marker never comes is closed after a second of silence
// (readline reads a paste to its end marker and would otherwise take what
// comes next as pasted, or end the line at end of input).
//
// A push parser: the caller reads the bytes and says how long it waited;
// the feed never reads nor looks at a clock.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace lumeda {

class ReadlineFeed {
 public:
  // How long an ESC waits for the rest of its key ("ambiguous-binding").
  static constexpr int64_t ESC_MILLIS = 200;
  // How long a paste may pause before it counts as ended.
  static constexpr int64_t PASTE_MILLIS = 1000;
  static constexpr std::string_view PASTE_START = "\x1b[200~";
  static constexpr std::string_view PASTE_END = "\x1b[201~";

  explicit ReadlineFeed(int64_t escMillis = ESC_MILLIS) : escMillis_(escMillis) {}

  void feed(unsigned char byte);
  // The caller waited `elapsedMillis` since the last byte and nothing came.
  void timeout(int64_t elapsedMillis);
  // The input ended: what is held goes on as it stands, an open paste is closed.
  void finish();
  // How long to wait for the next byte before calling timeout; -1 when
  // nothing is held (wait as long as you like).
  int64_t waitMillis() const;

  // What is ready, in order: bytes for readline, or a lone Esc.
  bool bytesReady() const { return !out_.empty() && !out_.front().loneEsc; }
  bool loneEscReady() const { return !out_.empty() && out_.front().loneEsc; }
  // The next byte ready for readline (bytesReady() must be true).
  unsigned char takeByte();
  // Takes the lone Esc at the front (loneEscReady() must be true).
  void takeLoneEsc();
  bool pasting() const { return state_ == State::PASTE; }

 private:
  enum class State { IDLE, AFTER_ESC, CONTROL, PASTE };
  struct Out {
    bool loneEsc = false;
    std::string bytes;
    size_t taken = 0;  // bytes already given to readline, from the front
  };
  void give(std::string_view bytes);

  int64_t escMillis_;
  State state_ = State::IDLE;
  std::string held_;   // an ESC and what followed it, not yet given
  std::string tail_;   // the last bytes of a paste, to find its end marker
  std::deque<Out> out_;
};

}  // namespace lumeda
