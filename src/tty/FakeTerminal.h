#pragma once
// A terminal for tests: what is written collects in a byte sink, keys arrive
// at set times on the fake's own clock (waits for keys move that clock
// instead of sleeping), and the size is set by hand.

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "tty/Terminal.h"

namespace lumeda {

class FakeTerminal : public Terminal {
 public:
  explicit FakeTerminal(int32_t rows = 24, int32_t columns = 80,
                        std::string type = "xterm-256color",
                        std::optional<std::string> charset = std::string("UTF-8"));
  ~FakeTerminal() override;

  void write(std::string_view text) override;
  void flush() override;
  Size size() override;
  const std::string& type() const override { return type_; }
  std::optional<std::string> charset() const override { return charset_; }
  std::optional<termios> raw() override;
  void restore(const termios& saved) override;
  TtyInput& keys() override { return *input_; }

  void setSize(int32_t rows, int32_t columns);
  // Keys typed `afterMillis` from now on the fake's clock (0: at once).
  void press(std::string_view bytes, int64_t afterMillis = 0);
  // Ends the input: reads give END once the keys typed so far are read.
  void hangUp();

  // Everything written so far, and the same with the sink emptied.
  std::string written() const;
  std::string take();
  int32_t flushes() const { return flushes_.load(); }
  // Whether raw mode is on (raw() called and not yet restored).
  bool isRaw() const { return raw_.load(); }

  // The fake's clock, in milliseconds; it starts at 1,000,000.
  int64_t now() const { return now_.load(); }
  Clock clock() const;
  void advance(int64_t millis);

 private:
  int poll(pollfd* fds, nfds_t count, int timeout);
  void deliverDue();

  const std::string type_;
  const std::optional<std::string> charset_;
  mutable std::mutex lock_;
  std::string sink_;
  std::atomic<int32_t> flushes_{0};
  std::atomic<int32_t> rows_;
  std::atomic<int32_t> columns_;
  std::atomic<bool> raw_{false};
  std::atomic<int64_t> now_{1000000};
  std::multimap<int64_t, std::string> due_;  // keys by the time they arrive
  int readEnd_ = -1;
  int writeEnd_ = -1;
  std::unique_ptr<TtyInput> input_;
};

}  // namespace lumeda
