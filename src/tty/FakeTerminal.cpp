#include "tty/FakeTerminal.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>

#include "tty/TtyInput.h"

namespace lumeda {

FakeTerminal::FakeTerminal(int32_t rows, int32_t columns, std::string type,
                           std::optional<std::string> charset)
    : type_(std::move(type)), charset_(std::move(charset)), rows_(rows), columns_(columns) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) throw std::runtime_error("no pipe for the fake terminal");
  readEnd_ = ends[0];
  writeEnd_ = ends[1];
  input_ = std::make_unique<TtyInput>(
      readEnd_, clock(), [this](pollfd* fds, nfds_t n, int t) { return poll(fds, n, t); });
}

FakeTerminal::~FakeTerminal() {
  input_.reset();
  if (writeEnd_ >= 0) ::close(writeEnd_);
  ::close(readEnd_);
}

void FakeTerminal::write(std::string_view text) {
  std::lock_guard guard(lock_);
  sink_.append(text);
}

void FakeTerminal::flush() { flushes_.fetch_add(1); }

Terminal::Size FakeTerminal::size() { return Size{rows_.load(), columns_.load()}; }

void FakeTerminal::setSize(int32_t rows, int32_t columns) {
  rows_.store(rows);
  columns_.store(columns);
}

std::optional<termios> FakeTerminal::raw() {
  termios saved{};
  saved.c_lflag = raw_.load() ? 0 : (ICANON | ECHO | ISIG | IEXTEN);
  raw_.store(true);
  return saved;
}

void FakeTerminal::restore(const termios& saved) { raw_.store((saved.c_lflag & ICANON) == 0); }

std::string FakeTerminal::written() const {
  std::lock_guard guard(lock_);
  return sink_;
}

std::string FakeTerminal::take() {
  std::lock_guard guard(lock_);
  return std::exchange(sink_, {});
}

Clock FakeTerminal::clock() const {
  return [this] { return now_.load(); };
}

void FakeTerminal::advance(int64_t millis) {
  std::lock_guard guard(lock_);
  now_.fetch_add(millis);
  deliverDue();
}

void FakeTerminal::press(std::string_view bytes, int64_t afterMillis) {
  std::lock_guard guard(lock_);
  due_.emplace(now_.load() + afterMillis, std::string(bytes));
  deliverDue();
}

void FakeTerminal::hangUp() {
  std::lock_guard guard(lock_);
  deliverDue();
  if (due_.empty() && writeEnd_ >= 0) {
    ::close(writeEnd_);
    writeEnd_ = -1;
  }
}

// Under lock_.
void FakeTerminal::deliverDue() {
  while (!due_.empty() && due_.begin()->first <= now_.load() && writeEnd_ >= 0) {
    const std::string& bytes = due_.begin()->second;
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(writeEnd_, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    due_.erase(due_.begin());
  }
}

// The key input's waits: keys due within the wait arrive and the clock moves
// to them; an empty wait moves the clock by its whole length at once.
int FakeTerminal::poll(pollfd* fds, nfds_t count, int timeout) {
  while (true) {
    int ready = ::poll(fds, count, 0);
    if (ready != 0 || timeout == 0) return ready;
    std::unique_lock guard(lock_);
    int64_t next = due_.empty() ? -1 : due_.begin()->first;
    if (next >= 0 && (timeout < 0 || next <= now_.load() + timeout)) {
      if (next > now_.load()) {
        timeout = timeout < 0 ? -1 : static_cast<int>(timeout - (next - now_.load()));
        now_.store(next);
      }
      deliverDue();
      continue;
    }
    if (timeout > 0) {
      now_.fetch_add(timeout);
      return 0;
    }
    guard.unlock();
    // Nothing scheduled and no limit: wait for keys typed from another thread or a wake.
    return ::poll(fds, count, -1);
  }
}

}  // namespace lumeda
