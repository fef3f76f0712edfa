#pragma once
// The real executable in print mode as a process of its own, with its output
// in files; killed and collected if the test ends before it does.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace lumeda::test {

class PrintProcess {
 public:
  PrintProcess() = default;
  PrintProcess(const PrintProcess&) = delete;
  PrintProcess& operator=(const PrintProcess&) = delete;
  ~PrintProcess();

  // Starts `BINARY --config CONFIG -p TEXT` with standard input from the null
  // device and standard output and error in DIR/out and DIR/err. False when
  // it could not be started.
  bool start(const std::string& binary, const std::filesystem::path& config,
             const std::filesystem::path& dir, const std::string& text = "hello");
  // The wait status once it ended, looking every 50 ms at most for `limit`.
  std::optional<int> finished(std::chrono::milliseconds limit);
  // -1 once it was collected.
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace lumeda::test
