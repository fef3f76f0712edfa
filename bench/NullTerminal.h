#pragma once
// The benchmarks' terminal: 50 rows by 100 columns, keys read from
// /dev/null, and output either written to /dev/null (what a real write
// costs is part of the figure) or only counted and dropped (when the
// figure is the code that builds the output, not the kernel's write).

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tty/Terminal.h"
#include "tty/TtyInput.h"

namespace lumeda::bench {

class NullTerminal : public Terminal {
 public:
  static constexpr int32_t ROWS = 50;
  static constexpr int32_t COLUMNS = 100;
  enum class Output { WRITTEN, DROPPED };

  explicit NullTerminal(Output output = Output::WRITTEN)
      : output_(output), fd_(::open("/dev/null", O_RDWR | O_CLOEXEC)), keys_(fd_) {}
  ~NullTerminal() override { ::close(fd_); }
  NullTerminal(const NullTerminal&) = delete;
  NullTerminal& operator=(const NullTerminal&) = delete;

  void write(std::string_view text) override {
    writes.fetch_add(1);
    written.fetch_add(static_cast<int64_t>(text.size()));
    if (output_ == Output::WRITTEN) {
      [[maybe_unused]] ssize_t n = ::write(fd_, text.data(), text.size());
    }
  }
  void flush() override {}
  Size size() override { return Size{ROWS, COLUMNS}; }
  const std::string& type() const override { return type_; }
  std::optional<std::string> charset() const override { return std::string("UTF-8"); }
  std::optional<termios> raw() override { return std::nullopt; }
  void restore(const termios&) override {}
  TtyInput& keys() override { return keys_; }
  int fd() const { return fd_; }

  // Calls of write, and bytes handed to it.
  std::atomic<int64_t> writes{0};
  std::atomic<int64_t> written{0};

 private:
  const Output output_;
  const int fd_;
  const std::string type_ = "xterm-256color";
  TtyInput keys_;
};

}  // namespace lumeda::bench
