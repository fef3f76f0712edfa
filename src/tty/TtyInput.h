#pragma once
// The one source of keys for every reader of the terminal: the line reader
// (also as readline's byte source), pickers, pages, a turn's key reader and
// the cursor-position query. Bytes a reader looked at but did not take go
// back to the front, so nothing typed is lost between readers. One thread
// reads at a time; another waits until the keyboard is free, at most until
// its own deadline.

#include <poll.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/Clock.h"

namespace lumeda {

class TtyInput {
 public:
  // Results of the reads besides a character or a byte.
  static constexpr int32_t END = -1;      // end of input (end of file, or the terminal hung up)
  static constexpr int32_t EXPIRED = -2;  // nothing came within the time given
  static constexpr int32_t WOKEN = -3;    // a wake with a reason, for readers that take wakes

  // Why a reader that takes wakes is woken; flags.
  static constexpr uint32_t INTERRUPT = 1;  // Ctrl+C arrived as a signal, or a turn must stop
  static constexpr uint32_t WINDOW = 2;     // the window's size changed
  static constexpr uint32_t TASK = 4;       // another thread handed the reader work to do
  static constexpr uint32_t APPROVAL = 8;   // a local command waits for the person
  // The reasons `wakeable` reads take.
  static constexpr uint32_t PROMPT_REASONS = INTERRUPT | WINDOW | TASK | APPROVAL;
  // The turn or followed chat a key reader serves has ended. Only a reader
  // that asks for it by name is woken, and the one that ends the turn takes
  // it back, so the prompt's reader that follows never sees it.
  static constexpr uint32_t TURN_ENDED = 16;

  // The system's poll, replaceable so a test can run the waits on a clock of its own.
  using Poll = std::function<int(pollfd*, nfds_t, int)>;

  // Reads `fd`, which stays the caller's. The clock measures time-outs.
  explicit TtyInput(int fd, Clock clock = steadyMillis, Poll poll = {});
  ~TtyInput();
  TtyInput(const TtyInput&) = delete;
  TtyInput& operator=(const TtyInput&) = delete;

  // One UTF-8 character as its code point, waiting at most `ms` milliseconds
  // (below 0: without limit; 0: not at all): END, EXPIRED, or WOKEN when
  // `wakeable` and a reason is set. A malformed sequence gives U+FFFD per
  // byte that cannot start a character.
  int32_t read(int64_t ms, bool wakeable = false);
  // As read, woken only by the `reasons` given.
  int32_t readWakingOn(int64_t ms, uint32_t reasons);
  // As read, but the character stays to be read again.
  int32_t peek(int64_t ms, bool wakeable = false);
  // Puts bytes back in front of whatever is still to be read.
  void unread(std::string_view bytes);
  // Whether a read would find something at once: bytes put back, or bytes
  // waiting in the terminal.
  bool available();
  // One byte (0 to 255) for a reader that decodes itself (readline's
  // rl_getc_function), or END, EXPIRED, WOKEN as read gives them.
  int32_t readByte(int64_t ms, bool wakeable = false);
  // As readByte, but with the first byte every byte already waiting behind
  // it, at most `max` in all, appended to `into`: the count, or END or
  // EXPIRED. For a reader that takes a paste or a burst of keys whole and
  // puts back (unread) what is not its own.
  int32_t readWaiting(int64_t ms, std::string& into, size_t max);
  // The printable characters waiting now, up to the first control
  // character or escape (which stays to be read), at most about `max` bytes;
  // never waits.
  std::string takeText(size_t max);

  // Sets `reasons` and wakes the reader, if it takes wakes; a reader that
  // does not is left alone and the reasons wait for one that does.
  void wake(uint32_t reasons);
  // The reasons set and not yet taken.
  uint32_t reasons() const { return reasons_.load(); }
  // Takes (clears) the reasons in `mask`, giving those that were set.
  uint32_t takeReasons(uint32_t mask = ~0u);

  int fd() const { return fd_; }

  // A cursor-position report the terminal still owes after its asker gave
  // up waiting: the next whole report that arrives is dropped instead of
  // being read as keys.
  void expectLateReport() { lateReports_.fetch_add(1); }

  // The keyboard held by one thread for a while (a line read, a picker):
  // other threads' reads wait until it is released. Holding is re-entrant on
  // one thread, and every read takes it for its own duration.
  class Hold {
   public:
    // Waits at most `ms` milliseconds (below 0: without limit) for the keyboard.
    explicit Hold(TtyInput& input, int64_t ms = -1);
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    // Whether the keyboard is held; false when the wait expired.
    bool held() const { return held_; }

   private:
    TtyInput& input_;
    bool held_;
  };

 private:
  bool acquire(int64_t deadline);
  void release();
  // Waits until a byte can be taken (pushed back or in the terminal): 1, or
  // END, EXPIRED, or WOKEN when one of the reasons in `wakeOn` is set.
  int32_t waitByte(int64_t deadline, uint32_t wakeOn);
  int32_t takeByte();
  int32_t nextChar(int64_t deadline, uint32_t wakeOn, std::string* taken);
  int remaining(int64_t deadline) const;
  void signalsOff();
  // After an ESC was taken while a late report is owed: drops the rest of a
  // whole report and gives true, else puts back what it looked at.
  bool droppedReport();
  void drainWake();

  const int fd_;
  const Clock clock_;
  const Poll poll_;
  const bool terminal_;
  int wakeFd_ = -1;
  std::atomic<uint32_t> reasons_{0};
  std::atomic<int32_t> lateReports_{0};

  std::mutex pushedLock_;
  std::deque<char> pushed_;  // bytes put back, read before the terminal

  std::mutex holdLock_;
  std::condition_variable holdFree_;
  std::thread::id holder_{};
  int32_t depth_ = 0;
  bool restoreSignals_ = false;
};

}  // namespace lumeda
