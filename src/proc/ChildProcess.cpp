#include "proc/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "base/Children.h"
#include "base/LumedaException.h"

extern char** environ;

namespace lumeda {

namespace {

// Closes what it holds unless released; keeps the error paths of start short.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() { return std::exchange(fd, -1); }
};

struct SpawnAttr {
  posix_spawnattr_t attr;
  SpawnAttr() { posix_spawnattr_init(&attr); }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
};

int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
  long fd = ::syscall(SYS_pidfd_open, pid, 0);
  return fd < 0 ? -1 : static_cast<int>(fd);
#else
  (void)pid;
  return -1;
#endif
}

}  // namespace

ChildProcess ChildProcess::start(const Options& options) {
  if (options.argv.empty()) throw LumedaException("There is no program to start.");

  // Close-on-exec, so commands started by other threads at the same moment
  // never inherit our pipe ends and keep them open.
  auto makePipe = [](Fd& read, Fd& write) {
    int p[2];
    if (::pipe2(p, O_CLOEXEC) != 0)
      throw LumedaException(std::string("Could not make a pipe: ") + std::strerror(errno) + ".");
    read.fd = p[0];
    write.fd = p[1];
  };
  Fd inRead, inWrite, outRead, outWrite, errRead, errWrite;
  if (options.in == Stream::PIPE) makePipe(inRead, inWrite);
  if (options.out == Stream::PIPE) makePipe(outRead, outWrite);
  if (options.err == Stream::PIPE) makePipe(errRead, errWrite);

  FileActions fa;
  switch (options.in) {
    case Stream::PIPE:
      posix_spawn_file_actions_adddup2(&fa.actions, inRead.fd, 0);
      break;
    case Stream::DISCARD:
      posix_spawn_file_actions_addopen(&fa.actions, 0, "/dev/null", O_RDONLY, 0);
      break;
    case Stream::FILE:
      posix_spawn_file_actions_addopen(&fa.actions, 0, options.input.c_str(), O_RDONLY, 0);
      break;
  }
  auto output = [&](Stream how, Fd& write, int fd) {
    if (how == Stream::PIPE)
      posix_spawn_file_actions_adddup2(&fa.actions, write.fd, fd);
    else
      posix_spawn_file_actions_addopen(&fa.actions, fd, "/dev/null", O_WRONLY, 0);
  };
  output(options.out, outWrite, 1);
  output(options.err, errWrite, 2);
  // Descriptors another library opened without close-on-exec must not leak
  // into the child: a clipboard owner left running would hold them for good.
  posix_spawn_file_actions_addclosefrom_np(&fa.actions, 3);
  if (!options.directory.empty())
    posix_spawn_file_actions_addchdir_np(&fa.actions, options.directory.c_str());

  SpawnAttr sa;
  // Our threads block signals that are read elsewhere and a network library
  // may ignore SIGPIPE; neither must leak into the child.
  sigset_t empty, defaults;
  sigemptyset(&empty);
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownGroup) {
    posix_spawnattr_setpgroup(&sa.attr, 0);
    flags |= POSIX_SPAWN_SETPGROUP;
  }
  posix_spawnattr_setsigmask(&sa.attr, &empty);
  posix_spawnattr_setsigdefault(&sa.attr, &defaults);
  posix_spawnattr_setflags(&sa.attr, flags);

  std::vector<char*> argv;
  for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  char** env = environ;
  if (options.environment) {
    for (const std::string& e : *options.environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    env = envp.data();
  }

  pid_t pid = -1;
  // Recorded before the reaper of orphans can see it: this child is ours to collect.
  std::unique_lock<std::mutex> record = Children::hold();
  int rc = options.program
               ? ::posix_spawn(&pid, options.program->c_str(), &fa.actions, &sa.attr, argv.data(), env)
               : ::posix_spawnp(&pid, argv[0], &fa.actions, &sa.attr, argv.data(), env);
  if (rc != 0) {
    std::string where = options.directory.empty() ? "" : " (in directory \"" + options.directory.string() + "\")";
    throw LumedaException("Cannot run program \"" + options.argv[0] + "\"" + where + ": " +
                          std::strerror(rc) + ".");
  }
  Children::own(pid);
  record.unlock();
  return ChildProcess(pid, inWrite.release(), outRead.release(), errRead.release());
}

ChildProcess::ChildProcess(pid_t pid, int in, int out, int err)
    : pid_(pid), in_(in), out_(out), err_(err), pidfd_(openPidfd(pid)) {}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      in_(std::exchange(other.in_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      status_(std::exchange(other.status_, std::nullopt)) {}

ChildProcess::~ChildProcess() {
  if (in_ >= 0) ::close(in_);
  if (out_ >= 0) ::close(out_);
  if (err_ >= 0) ::close(err_);
  if (pidfd_ >= 0) ::close(pidfd_);
  // Still running (or unkillable for now): collected later rather than left
  // a zombie.
  if (pid_ > 0 && !status_) Children::abandon(pid_);
}

int ChildProcess::takeStdin() { return std::exchange(in_, -1); }
int ChildProcess::takeStdout() { return std::exchange(out_, -1); }
int ChildProcess::takeStderr() { return std::exchange(err_, -1); }

bool ChildProcess::reap() {
  if (status_) return true;
  status_ = Children::collect(pid_);
  return status_.has_value();
}

bool ChildProcess::waitFor(std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  if (reap()) return true;
  auto deadline = Clock::now() + limit;
  while (true) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return reap();
    if (pidfd_ >= 0) {
      pollfd p{pidfd_, POLLIN, 0};
      int slice = static_cast<int>(std::min<long long>(left.count(), 1000));
      int r = ::poll(&p, 1, slice);
      if (r < 0 && errno != EINTR) {
        ::close(pidfd_);
        pidfd_ = -1;
      }
    } else {
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
    if (reap()) return true;
  }
}

std::optional<int> ChildProcess::exitCode() const {
  if (!status_) return std::nullopt;
  int st = *status_;
  if (WIFEXITED(st)) return WEXITSTATUS(st);
  // The shell's convention for a command ended by a signal.
  if (WIFSIGNALED(st)) return 128 + WTERMSIG(st);
  return -1;
}

}  // namespace lumeda
