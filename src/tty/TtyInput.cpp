#include "tty/TtyInput.h"

#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>

#include "base/Text.h"

namespace lumeda {

namespace {

constexpr int32_t REPLACEMENT = 0xFFFD;

// Bytes of the UTF-8 character a lead byte opens; 0 for a byte that opens none.
int32_t lengthOf(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

}  // namespace

TtyInput::TtyInput(int fd, Clock clock, Poll poll)
    : fd_(fd),
      clock_(clock ? std::move(clock) : Clock(steadyMillis)),
      poll_(poll ? std::move(poll) : Poll(::poll)),
      terminal_(isatty(fd) == 1) {
  wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

TtyInput::~TtyInput() {
  if (wakeFd_ >= 0) close(wakeFd_);
}

int TtyInput::remaining(int64_t deadline) const {
  if (deadline < 0) return -1;
  int64_t left = deadline - clock_();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

bool TtyInput::acquire(int64_t ms) {
  std::unique_lock guard(holdLock_);
  auto me = std::this_thread::get_id();
  if (holder_ == me) {
    ++depth_;
    return true;
  }
  auto free = [&] { return holder_ == std::thread::id{}; };
  if (ms < 0) {
    holdFree_.wait(guard, free);
  } else if (!holdFree_.wait_for(guard, std::chrono::milliseconds(ms), free)) {
    return false;
  }
  holder_ = me;
  depth_ = 1;
  restoreSignals_ = false;
  return true;
}

void TtyInput::release() {
  std::unique_lock guard(holdLock_);
  if (--depth_ > 0) return;
  if (restoreSignals_) {
    termios t{};
    if (tcgetattr(fd_, &t) == 0) {
      t.c_lflag |= ISIG;
      tcsetattr(fd_, TCSANOW, &t);
    }
    restoreSignals_ = false;
  }
  holder_ = {};
  guard.unlock();
  holdFree_.notify_one();
}

TtyInput::Hold::Hold(TtyInput& input, int64_t ms) : input_(input), held_(input.acquire(ms)) {}

TtyInput::Hold::~Hold() {
  if (held_) input_.release();
}

// While a reader holds the keyboard Ctrl+C must arrive as the key 3, also
// after readline's own terminal preparation turned signals back on.
void TtyInput::signalsOff() {
  if (!terminal_) return;
  termios t{};
  if (tcgetattr(fd_, &t) != 0 || !(t.c_lflag & ISIG)) return;
  t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  // TCSANOW: TCSAFLUSH would drop keys already typed.
  if (tcsetattr(fd_, TCSANOW, &t) == 0) {
    std::lock_guard guard(holdLock_);
    if (depth_ > 0) restoreSignals_ = true;
  }
}

void TtyInput::drainWake() {
  uint64_t count = 0;
  while (::read(wakeFd_, &count, sizeof count) == static_cast<ssize_t>(sizeof count)) {
  }
}

void TtyInput::wake(uint32_t reasons) {
  reasons_.fetch_or(reasons);
  uint64_t one = 1;
  if (wakeFd_ >= 0) {
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
  }
}

uint32_t TtyInput::takeReasons(uint32_t mask) { return reasons_.fetch_and(~mask) & mask; }

int32_t TtyInput::waitByte(int64_t deadline, uint32_t wakeOn) {
  while (true) {
    {
      std::lock_guard guard(pushedLock_);
      // Bytes put back count as there before any poll: poll cannot see them.
      if (!pushed_.empty()) return 1;
    }
    if ((reasons_.load() & wakeOn) != 0) return WOKEN;
    signalsOff();
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    nfds_t count = wakeOn != 0 && wakeFd_ >= 0 ? 2 : 1;
    int n = poll_(fds, count, remaining(deadline));
    if (n < 0) {
      if (errno == EINTR) continue;
      return END;
    }
    if (n == 0) {
      if (remaining(deadline) == 0) return EXPIRED;
      continue;
    }
    if (count == 2 && (fds[1].revents & POLLIN)) {
      drainWake();
      if ((reasons_.load() & wakeOn) != 0) return WOKEN;
    }
    if (fds[0].revents & POLLIN) return 1;
    if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return END;
  }
}

int32_t TtyInput::takeByte() {
  {
    std::lock_guard guard(pushedLock_);
    if (!pushed_.empty()) {
      auto b = static_cast<unsigned char>(pushed_.front());
      pushed_.pop_front();
      return b;
    }
  }
  // One byte at a time: what this reader does not take stays in the kernel
  // for the next one.
  unsigned char b = 0;
  while (true) {
    ssize_t n = ::read(fd_, &b, 1);
    if (n == 1) return b;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return EXPIRED;
    return END;  // end of file, or EIO once the terminal hung up
  }
}

bool TtyInput::droppedReport() {
  // ESC "[" row ";" column "R"; the rest of a report follows its ESC at once.
  std::string seen;
  const int64_t deadline = clock_() + 100;
  int32_t part = 0;    // 0: before "[", 1: the row, 2: the column
  int32_t digits = 0;  // digits of the current number
  while (waitByte(deadline, false) == 1) {
    int32_t b = takeByte();
    if (b < 0) break;
    seen += static_cast<char>(b);
    const bool digit = b >= '0' && b <= '9';
    if (part == 0 && b == '[') {
      part = 1;
    } else if (part > 0 && digit) {
      ++digits;
    } else if (part == 1 && b == ';' && digits > 0) {
      part = 2;
      digits = 0;
    } else if (part == 2 && b == 'R' && digits > 0) {
      lateReports_.fetch_sub(1);
      return true;
    } else {
      break;
    }
  }
  unread(seen);
  return false;
}

int32_t TtyInput::readByte(int64_t ms, bool wakeable) {
  int64_t deadline = ms < 0 ? -1 : clock_() + ms;
  Hold hold(*this, ms);
  if (!hold.held()) return EXPIRED;
  while (true) {
    int32_t ready = waitByte(deadline, wakeable ? PROMPT_REASONS : 0);
    if (ready != 1) return ready;
    int32_t b = takeByte();
    if (b == 27 && lateReports_.load() > 0 && droppedReport()) continue;
    return b;
  }
}

int32_t TtyInput::readWaiting(int64_t ms, std::string& into, size_t max) {
  // A late cursor report must still be told from keys: byte by byte then.
  if (lateReports_.load() > 0 || max == 0) {
    int32_t b = readByte(ms);
    if (b < 0) return b;
    into += static_cast<char>(b);
    return 1;
  }
  int64_t deadline = ms < 0 ? -1 : clock_() + ms;
  Hold hold(*this, ms);
  if (!hold.held()) return EXPIRED;
  int32_t ready = waitByte(deadline, 0);
  if (ready != 1) return ready;
  const size_t before = into.size();
  {
    std::lock_guard guard(pushedLock_);
    const size_t n = std::min(max, pushed_.size());
    into.append(pushed_.begin(), pushed_.begin() + static_cast<std::ptrdiff_t>(n));
    pushed_.erase(pushed_.begin(), pushed_.begin() + static_cast<std::ptrdiff_t>(n));
  }
  const size_t room = max - (into.size() - before);
  pollfd fds[1] = {{fd_, POLLIN, 0}};
  if (room > 0 && poll_(fds, 1, 0) > 0 && (fds[0].revents & POLLIN)) {
    const size_t at = into.size();
    into.resize(at + room);
    ssize_t n;
    do {
      n = ::read(fd_, into.data() + at, room);
    } while (n < 0 && errno == EINTR);
    const bool wouldBlock = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    into.resize(at + static_cast<size_t>(std::max<ssize_t>(n, 0)));
    if (into.size() == before) return wouldBlock ? EXPIRED : END;
  }
  if (into.size() == before) return EXPIRED;
  return static_cast<int32_t>(into.size() - before);
}

std::string TtyInput::takeText(size_t max) {
  std::string got;
  if (readWaiting(0, got, max) <= 0) return {};
  // Whole printable characters only; the rest goes back for the next read.
  size_t keep = 0;
  size_t at = 0;
  while (at < got.size()) {
    const auto lead = static_cast<unsigned char>(got[at]);
    if (lead < 0x20 || lead == 0x7f) break;
    const int32_t need = lengthOf(lead);
    if (need == 0 || at + static_cast<size_t>(need) > got.size()) break;
    bool whole = true;
    for (int32_t k = 1; k < need && whole; ++k)
      whole = continuation(static_cast<unsigned char>(got[at + static_cast<size_t>(k)]));
    if (!whole) break;
    size_t next = at;
    const char32_t cp = Text::decode(got, next);
    // C1 controls are keys of no one's, not text.
    if (cp >= 0x80 && cp <= 0x9f) break;
    at += static_cast<size_t>(need);
    keep = at;
  }
  if (keep < got.size()) unread(std::string_view(got).substr(keep));
  got.resize(keep);
  return got;
}

int32_t TtyInput::nextChar(int64_t deadline, uint32_t wakeOn, std::string* taken) {
  int32_t lead = 0;
  while (true) {
    int32_t ready = waitByte(deadline, wakeOn);
    if (ready != 1) return ready;
    lead = takeByte();
    if (lead < 0) return lead;
    if (lead == 27 && lateReports_.load() > 0 && droppedReport()) continue;
    break;
  }
  std::string bytes(1, static_cast<char>(lead));
  int32_t need = lengthOf(static_cast<unsigned char>(lead));
  int32_t result = lead;
  if (need == 0) {
    result = REPLACEMENT;
  } else if (need > 1) {
    // The rest of a character follows its lead byte at once; a short wait
    // covers a slow line without stalling on a stray lead byte.
    int64_t restDeadline = clock_() + 50;
    while (static_cast<int32_t>(bytes.size()) < need) {
      if (waitByte(restDeadline, 0) != 1) break;
      int32_t b = takeByte();
      if (b < 0) break;
      if (!continuation(static_cast<unsigned char>(b))) {
        unread(std::string(1, static_cast<char>(b)));
        break;
      }
      bytes += static_cast<char>(b);
    }
    if (static_cast<int32_t>(bytes.size()) < need) {
      result = REPLACEMENT;
    } else {
      size_t at = 0;
      char32_t cp = Text::decode(bytes, at);
      result = at == bytes.size() ? static_cast<int32_t>(cp) : REPLACEMENT;
    }
  }
  if (taken) *taken = bytes;
  return result;
}

int32_t TtyInput::read(int64_t ms, bool wakeable) {
  int64_t deadline = ms < 0 ? -1 : clock_() + ms;
  Hold hold(*this, ms);
  if (!hold.held()) return EXPIRED;
  return nextChar(deadline, wakeable ? PROMPT_REASONS : 0, nullptr);
}

int32_t TtyInput::readWakingOn(int64_t ms, uint32_t reasons) {
  int64_t deadline = ms < 0 ? -1 : clock_() + ms;
  Hold hold(*this, ms);
  if (!hold.held()) return EXPIRED;
  return nextChar(deadline, reasons, nullptr);
}

int32_t TtyInput::peek(int64_t ms, bool wakeable) {
  int64_t deadline = ms < 0 ? -1 : clock_() + ms;
  Hold hold(*this, ms);
  if (!hold.held()) return EXPIRED;
  std::string bytes;
  int32_t c = nextChar(deadline, wakeable ? PROMPT_REASONS : 0, &bytes);
  if (c >= 0) unread(bytes);
  return c;
}

void TtyInput::unread(std::string_view bytes) {
  std::lock_guard guard(pushedLock_);
  pushed_.insert(pushed_.begin(), bytes.begin(), bytes.end());
}

bool TtyInput::available() {
  {
    std::lock_guard guard(pushedLock_);
    if (!pushed_.empty()) return true;
  }
  pollfd fds[1] = {{fd_, POLLIN, 0}};
  return poll_(fds, 1, 0) > 0 && (fds[0].revents & POLLIN);
}

}  // namespace lumeda
