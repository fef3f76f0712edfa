#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumeda {

// A started child with its own process group, standard input from a file and
// its two output streams on pipes. The child is always reaped: a child that
// is dropped before it ended is waited for on a background thread.
class ChildProcess {
 public:
  struct Options {
    std::vector<std::string> argv;
    std::filesystem::path directory;
    // Complete environment, "NAME=value" each.
    std::vector<std::string> environment;
    std::string input = "/dev/null";
  };

  // Throws LumedaException with the platform's reason when the program or
  // the directory cannot be used; nothing is left running then.
  static ChildProcess start(const Options& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Hands over the read ends of the output pipes; the caller closes them.
  int takeStdout();
  int takeStderr();

  // True once the child has ended (and was reaped) within the wait.
  bool waitFor(std::chrono::milliseconds limit);
  bool ended() const { return status_.has_value(); }
  // The exit code, 128 + the signal number for a child ended by a signal,
  // none while it has not ended.
  std::optional<int> exitCode() const;

 private:
  ChildProcess(pid_t pid, int out, int err);
  bool reap(bool block);

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
};

}  // namespace lumeda
