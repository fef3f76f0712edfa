#pragma once
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace lumeda {

// A started child: by default with its own process group, standard input
// from a file and its two output streams on pipes. The child inherits no
// descriptor but its three standard ones. It is always reaped: a child that
// is dropped before it ended is left to the process's reaper.
class ChildProcess {
 public:
  // Where a standard stream of the child goes.
  enum class Stream {
    PIPE,     // a pipe whose other end the caller takes
    DISCARD,  // the null device
    FILE,     // the file named by `input` (standard input only)
  };

  struct Options {
    std::vector<std::string> argv;
    // The file to start; none: argv[0] looked up on the child's PATH.
    std::optional<std::filesystem::path> program;
    // Empty: the Shell's own directory.
    std::filesystem::path directory;
    // Complete environment, "NAME=value" each; none: the Shell's own.
    std::optional<std::vector<std::string>> environment;
    Stream in = Stream::FILE;
    std::string input = "/dev/null";
    Stream out = Stream::PIPE;
    Stream err = Stream::PIPE;
    // A process group of its own, so a time-out can kill everything the
    // command started. Off for tools that must be able to make their own
    // session (setsid forks when it is already a group leader).
    bool ownGroup = true;
  };

  // Throws LumedaException with the platform's reason when the program or
  // the directory cannot be used; nothing is left running then.
  static ChildProcess start(const Options& options);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Hands over the pipe ends; the caller closes them (-1 when not a pipe).
  int takeStdin();
  int takeStdout();
  int takeStderr();

  // True once the child has ended (and was reaped) within the wait.
  bool waitFor(std::chrono::milliseconds limit);
  bool ended() const { return status_.has_value(); }
  // The exit code, 128 + the signal number for a child ended by a signal,
  // none while it has not ended.
  std::optional<int> exitCode() const;

 private:
  ChildProcess(pid_t pid, int in, int out, int err);
  bool reap();

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  int err_ = -1;
  int pidfd_ = -1;
  std::optional<int> status_;
};

}  // namespace lumeda
