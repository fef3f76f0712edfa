#include "proc/Exchange.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <ctime>
#include <memory>
#include <vector>

#include "base/LumedaException.h"

namespace lumeda {

namespace {

constexpr size_t PIECE = 64 * 1024;
// The pipe of the output, and the most taken from it in one read.
constexpr size_t PIPE_BYTES = 1024 * 1024;
constexpr auto REAP_WAIT = std::chrono::seconds(5);

// A program that closes its input early must not end the Shell by SIGPIPE:
// the signal is held back on this thread while the exchange runs, and one
// that the exchange raised is taken away again afterwards.
class PipeSignalHeld {
 public:
  PipeSignalHeld() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &old_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~PipeSignalHeld() {
    sigset_t pending;
    sigpending(&pending);
    if (!wasPending_ && sigismember(&pending, SIGPIPE) == 1) {
      sigset_t pipe;
      sigemptyset(&pipe);
      sigaddset(&pipe, SIGPIPE);
      timespec zero{0, 0};
      while (::sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    ::pthread_sigmask(SIG_SETMASK, &old_, nullptr);
  }
  PipeSignalHeld(const PipeSignalHeld&) = delete;
  PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

 private:
  sigset_t old_;
  bool wasPending_ = false;
};

struct OwnedFd {
  int fd = -1;
  explicit OwnedFd(int f) : fd(f) {
    if (fd >= 0) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  ~OwnedFd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  bool open() const { return fd >= 0; }
};

// Past the first mebibyte of a bounded output, room for the most the caller
// takes is reserved at once: a large answer (a 64 MiB picture) is then copied
// once, into pages written once, instead of again at every doubling of the
// text. Reserved room that is never written takes no memory. The room is
// backed by huge pages where the system offers them on request: faulting in
// 64 MiB page by page costs far more than reading it from the pipe.
void reserveAhead(std::string& into, size_t more, size_t most) {
  constexpr size_t FROM = size_t{1} << 20;
  constexpr size_t AT_MOST = size_t{256} << 20;
  if (into.size() + more <= into.capacity() || into.size() < FROM || most > AT_MOST) return;
  into.reserve(most + PIPE_BYTES);
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t HUGE = uintptr_t{2} << 20;
  const auto start = reinterpret_cast<uintptr_t>(into.data() + into.size());
  const uintptr_t end = reinterpret_cast<uintptr_t>(into.data()) + into.capacity();
  const uintptr_t from = (start + HUGE - 1) & ~(HUGE - 1);
  const uintptr_t to = end & ~(HUGE - 1);
  // Only advice: where it is refused, ordinary pages serve.
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#endif
}

void kill(ChildProcess& process, bool group, const Exchange::Ending& ending) {
  if (ending.kill) {
    ending.kill(process);
    return;
  }
  // A child that was never started (or handed on) has no pid: kill(-1) and
  // kill(0) would reach every process of the user or the Shell's own group.
  if (process.pid() <= 0) return;
  if (group) ::kill(-process.pid(), SIGKILL);
  ::kill(process.pid(), SIGKILL);
  process.waitFor(REAP_WAIT);
}

}  // namespace

Exchange::Result Exchange::run(ChildProcess::Options options,
                               std::optional<std::string_view> input, const Limits& limits,
                               std::string_view name) {
  return run(std::move(options), input, limits, name, Ending{});
}

Exchange::Result Exchange::run(ChildProcess::Options options,
                               std::optional<std::string_view> input, const Limits& limits,
                               std::string_view name, const Ending& ending) {
  using Clock = std::chrono::steady_clock;
  std::string who = name.empty() && !options.argv.empty() ? options.argv[0] : std::string(name);
  options.in = ChildProcess::Stream::PIPE;
  PipeSignalHeld held;
  auto deadline = limits.afterOutput ? Clock::time_point::max() : Clock::now() + limits.time;
  ChildProcess process = ChildProcess::start(options);
  auto lastByte = Clock::now();
  OwnedFd in(process.takeStdin()), out(process.takeStdout()), err(process.takeStderr());
#ifdef F_SETPIPE_SZ
  // A wider pipe lets a program with much to say (a picture) write it in
  // fewer rounds between it and us; refused where the system caps pipes.
  if (out.open()) ::fcntl(out.fd, F_SETPIPE_SZ, static_cast<int>(PIPE_BYTES));
#endif
  if (!input || input->empty()) in.close();

  Result result;
  size_t written = 0;
  std::unique_ptr<char[]> piece(new char[PIPE_BYTES]);
  bool ended = false;
  bool outputOpen = out.open() || err.open();
  if (limits.afterOutput && !outputOpen) deadline = Clock::now() + limits.time;
  while (true) {
    // While the output is open under a limit of its own, the program is
    // left unreaped: whatever it started that still holds the output is
    // then found through it, and its pid is not handed to another process.
    if (!ended && !(limits.afterOutput && outputOpen))
      ended = process.waitFor(std::chrono::milliseconds(0));
    // Once the program has ended, nothing of ours reads what is left of the
    // input.
    if (ended) in.close();
    if (ended && !outputOpen) break;

    const auto now = Clock::now();
    using std::chrono::milliseconds;
    auto left = std::chrono::duration_cast<milliseconds>(deadline - now);
    if (limits.quiet && outputOpen)
      left = std::min(left, std::chrono::duration_cast<milliseconds>(lastByte + *limits.quiet - now));
    if (left.count() <= 0) {
      kill(process, options.ownGroup, ending);
      throw LumedaException(who + " " + ending.late);
    }
    std::vector<pollfd> fds;
    if (in.open()) fds.push_back({in.fd, POLLOUT, 0});
    if (out.open()) fds.push_back({out.fd, POLLIN, 0});
    if (err.open()) fds.push_back({err.fd, POLLIN, 0});
    if (fds.empty()) {
      ended = process.waitFor(std::min(left, std::chrono::milliseconds(100)));
      continue;
    }
    // The exit is looked at between slices while streams are still open.
    int slice = static_cast<int>(std::min<long long>(left.count(), 50));
    int r = ::poll(fds.data(), fds.size(), slice);
    if (r < 0 && errno != EINTR)
      throw LumedaException(std::string("Could not talk to ") + who + ": " + std::strerror(errno) + ".");
    if (r <= 0) continue;

    for (const pollfd& p : fds) {
      if (!p.revents) continue;
      if (p.fd == in.fd) {
        std::string_view rest = input->substr(written);
        ssize_t n = ::write(in.fd, rest.data(), std::min(rest.size(), PIECE));
        if (n > 0) written += static_cast<size_t>(n);
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written == input->size()) in.close();
        continue;
      }
      OwnedFd& stream = p.fd == out.fd ? out : err;
      std::string& into = p.fd == out.fd ? result.output : result.errors;
      ssize_t n = ::read(stream.fd, piece.get(), PIPE_BYTES);
      if (n > 0) {
        lastByte = Clock::now();
        reserveAhead(into, static_cast<size_t>(n), limits.maxOutput);
        into.append(piece.get(), static_cast<size_t>(n));
        if (into.size() > limits.maxOutput) {
          kill(process, options.ownGroup, ending);
          throw LumedaException(who + " " + limits.tooMuch);
        }
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        stream.close();
        outputOpen = out.open() || err.open();
        if (limits.afterOutput && !outputOpen) deadline = Clock::now() + limits.time;
      }
    }
  }
  result.exitCode = process.exitCode().value_or(-1);
  return result;
}

}  // namespace lumeda
