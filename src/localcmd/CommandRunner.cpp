#include "localcmd/CommandRunner.h"

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "base/Background.h"
#include "base/Children.h"
#include "base/Interrupt.h"
#include "base/LumedaException.h"
#include "base/Platform.h"
#include "base/Text.h"
#include "config/ConfigPaths.h"
#include "localcmd/Shells.h"
#include "proc/TailBuffer.h"

extern char** environ;

namespace lumeda {

namespace fs = std::filesystem;

namespace {

constexpr size_t PIECE = 8192;
constexpr auto PUMP_WAIT = std::chrono::milliseconds(2000);
constexpr auto KILL_WAIT = std::chrono::seconds(5);
// How soon a run sees that its thread was asked to stop.
constexpr auto STOP_LOOK = std::chrono::milliseconds(100);

// Lexical normal form without a trailing separator, so the path reads the
// same in the error sentence whichever way it was written.
fs::path normalised(const fs::path& p) {
  fs::path n = p.lexically_normal();
  std::string s = n.string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::vector<std::string> commandEnvironment(const std::string& marker) {
  std::vector<std::string> env;
  bool hasTerm = false;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    if (entry.starts_with("LUMEDA_SHELL=") || entry.starts_with("LUMEDA_SHELL_JOB=")) continue;
    if (entry.starts_with("TERM=")) hasTerm = true;
    env.emplace_back(entry);
  }
  env.emplace_back("LUMEDA_SHELL=1");
  env.push_back(marker);
  if (!hasTerm) env.emplace_back("TERM=dumb");
  return env;
}

// Every process of this user that carries the marker in its environment:
// whatever a command started, also what left its tree and its process group
// ("setsid cmd &").
std::vector<pid_t> marked(const std::string& marker) {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "environ", std::ios::binary);
    if (!in) continue;
    std::string env((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = 0;
    while (at < env.size()) {
      size_t end = env.find('\0', at);
      if (end == std::string::npos) end = env.size();
      if (std::string_view(env).substr(at, end - at) == marker) {
        out.push_back(static_cast<pid_t>(std::stol(name)));
        break;
      }
      at = end + 1;
    }
  }
  return out;
}

// The commands running now, for killing them all when the Shell is ended
// and for saying which ones it waits for.
struct Running {
  struct Entry {
    pid_t pid;
    std::string command;
    std::string marker;
    std::shared_ptr<std::atomic<bool>> killed;
  };
  std::mutex lock;
  std::vector<Entry> entries;
  // Set by the kill pass under `lock`: from then on no command starts, so
  // none can slip in behind the pass's copy of the list.
  bool ending = false;
  std::function<void(CommandRunner::Stage)> hold;

  // Takes a command off the list however its run ends.
  struct Listed {
    explicit Listed(std::string m) : marker(std::move(m)) {}
    ~Listed() {
      std::lock_guard guard(all().lock);
      std::erase_if(all().entries, [&](const Entry& e) { return e.marker == marker; });
    }
    Listed(const Listed&) = delete;
    Listed& operator=(const Listed&) = delete;
    std::string marker;
  };

  static Running& all() {
    static Running running;
    return running;
  }
};

std::string nextMarker() {
  static std::atomic<uint64_t> count{0};
  return "LUMEDA_SHELL_JOB=" + std::to_string(::getpid()) + "-" + std::to_string(++count);
}

// How many bytes at the end of `s` start a UTF-8 sequence that the next read
// may complete; those wait for it instead of being repaired now.
size_t incompleteTail(std::string_view s) {
  size_t n = s.size();
  for (size_t back = 1; back <= 3 && back <= n; ++back) {
    unsigned char c = static_cast<unsigned char>(s[n - back]);
    if ((c & 0xC0) == 0x80) continue;  // continuation byte: look further back
    size_t need = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    return need > back ? back : 0;
  }
  return 0;
}

// Reads one stream to its end into the buffer, as valid UTF-8, or until the
// run stops waiting for it: a stream kept open by a stray grandchild must not
// hold up the result or the process's exit.
void pump(int fd, TailBuffer& buffer, std::stop_token token) {
  struct Closer {
    int fd;
    ~Closer() {
      if (fd >= 0) ::close(fd);
    }
  } stream{fd}, wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
  if (fd < 0) return;
  std::stop_callback onStop(token, [&wake] {
    const uint64_t one = 1;
    if (wake.fd >= 0) (void)!::write(wake.fd, &one, sizeof one);
  });
  std::string pending;
  char chunk[PIECE];
  while (!token.stop_requested()) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake.fd, POLLIN, 0}};
    // Without a wake-up the token is looked at now and then instead.
    const int r = ::poll(fds, wake.fd >= 0 ? 2 : 1, wake.fd >= 0 ? -1 : 100);
    if (r < 0 && errno != EINTR) break;
    if (r <= 0 || fds[0].revents == 0) continue;
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    pending.append(chunk, static_cast<size_t>(n));
    size_t keep = incompleteTail(pending);
    std::string piece = Text::repairUtf8(std::string_view(pending).substr(0, pending.size() - keep));
    pending.erase(0, pending.size() - keep);
    buffer.append(piece.data(), piece.size());
  }
  if (!pending.empty()) {
    std::string piece = Text::repairUtf8(pending);
    buffer.append(piece.data(), piece.size());
  }
}

// A stream's reader and the moment it reached the end.
struct Pump {
  std::shared_future<void> finished;
  std::jthread thread;
};

Pump startPump(int fd, std::shared_ptr<TailBuffer> buffer) {
  auto done = std::make_shared<std::promise<void>>();
  std::shared_future<void> finished = done->get_future().share();
  std::jthread thread = Background::start(
      "lumeda-shell-pump",
      [fd, buffer = std::move(buffer), done](std::stop_token token) {
        try {
          pump(fd, *buffer, token);
        } catch (...) {
          Background::ignoreFailure(std::current_exception());
        }
        done->set_value();
      },
      Background::ignoreFailure);
  return {std::move(finished), std::move(thread)};
}

std::map<pid_t, std::vector<pid_t>> childrenByParent() {
  std::map<pid_t, std::vector<pid_t>> out;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  if (!proc) return out;
  while (dirent* e = ::readdir(proc.get())) {
    char* end = nullptr;
    long pid = std::strtol(e->d_name, &end, 10);
    if (!end || *end != '\0' || pid <= 0) continue;
    std::ifstream in(std::string("/proc/") + e->d_name + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The name in parentheses may hold blanks and parentheses itself.
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 1));
    char state;
    long ppid;
    if (rest >> state >> ppid) out[static_cast<pid_t>(ppid)].push_back(static_cast<pid_t>(pid));
  }
  return out;
}

std::vector<pid_t> descendantsOf(pid_t root) {
  std::map<pid_t, std::vector<pid_t>> children = childrenByParent();
  std::vector<pid_t> out;
  std::vector<pid_t> queue{root};
  // Bounded by the number of processes, even if the table were to hold a cycle.
  for (size_t i = 0; i < queue.size() && queue.size() <= 1 + children.size() * 64; ++i) {
    auto it = children.find(queue[i]);
    if (it == children.end()) continue;
    for (pid_t c : it->second) {
      if (std::find(queue.begin(), queue.end(), c) != queue.end()) continue;
      queue.push_back(c);
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

CommandRunner::CommandRunner(std::optional<std::string> shell)
    : CommandRunner(std::move(shell), fs::current_path()) {}

CommandRunner::CommandRunner(std::optional<std::string> shell, fs::path startDirectory,
                             int32_t outputLimit)
    : shell_(std::move(shell)), startDirectory_(std::move(startDirectory)), outputLimit_(outputLimit) {}

int32_t CommandRunner::timeLimit(std::optional<int32_t> asked) {
  return std::clamp<int32_t>(asked.value_or(DEFAULT_TIMEOUT_SECONDS), 1, MAX_TIMEOUT_SECONDS);
}

std::string CommandRunner::nullDevice() { return Platform::isWindows() ? "NUL" : "/dev/null"; }

fs::path CommandRunner::resolveDirectory(const std::optional<std::string>& directory) const {
  if (!directory || Text::isBlank(*directory)) return startDirectory_;
  std::string t = Text::trim(*directory);
  fs::path p;
  if (t == "~") {
    p = ConfigPaths::home();
  } else if (t.starts_with("~/") || t.starts_with("~\\")) {
    // Joined as text: a second separator ("~//etc") must not turn the rest
    // into an absolute path that leaves the home directory.
    p = ConfigPaths::home().string() + "/" + t.substr(2);
  } else {
    p = t;
  }
  return normalised(startDirectory_ / p);
}

void CommandRunner::killMarked(const std::string& marker) {
  // Twice: a process may fork while the first round kills.
  for (int round = 0; round < 2; ++round)
    for (pid_t pid : marked(marker)) ::kill(pid, SIGKILL);
}

void CommandRunner::killAll() {
  std::vector<Running::Entry> entries;
  {
    std::lock_guard guard(Running::all().lock);
    Running::all().ending = true;
    entries = Running::all().entries;
    // Marked under the lock: one still starting sees the mark as soon as
    // its process exists and kills it itself.
    for (const Running::Entry& e : entries) e.killed->store(true);
  }
  for (const Running::Entry& e : entries) {
    if (e.pid <= 0) continue;
    for (pid_t d : descendantsOf(e.pid)) ::kill(d, SIGKILL);
    if (::getpgid(e.pid) == e.pid) ::kill(-e.pid, SIGKILL);
    ::kill(e.pid, SIGKILL);
    killMarked(e.marker);
  }
}

bool CommandRunner::ending() {
  std::lock_guard guard(Running::all().lock);
  return Running::all().ending;
}

void CommandRunner::startAgain() {
  std::lock_guard guard(Running::all().lock);
  Running::all().ending = false;
}

void CommandRunner::holdBeforeStart(std::function<void(Stage)> hold) {
  std::lock_guard guard(Running::all().lock);
  Running::all().hold = std::move(hold);
}

void CommandRunner::holdAt(Stage stage) {
  std::function<void(Stage)> hold;
  {
    std::lock_guard guard(Running::all().lock);
    hold = Running::all().hold;
  }
  if (hold) hold(stage);
}

std::vector<std::string> CommandRunner::running() {
  std::lock_guard guard(Running::all().lock);
  std::vector<std::string> out;
  for (const Running::Entry& e : Running::all().entries) out.push_back(e.command);
  return out;
}

void CommandRunner::killTree(ChildProcess& process) {
  pid_t pid = process.pid();
  // No pid: getpgid(-1) fails with -1, which would pass for a group leader
  // and turn the kills below into kill(1) and kill(-1), every process the
  // user may signal.
  if (pid <= 0) return;
  std::vector<pid_t> descendants;
  try {
    descendants = descendantsOf(pid);
  } catch (...) {
    descendants.clear();
  }
  for (auto it = descendants.rbegin(); it != descendants.rend(); ++it) ::kill(*it, SIGKILL);
  // The process group catches what a listing cannot: children already
  // orphaned, or started between the listing and the kill.
  if (::getpgid(pid) == pid) ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
  process.waitFor(KILL_WAIT);
  for (pid_t d : descendants) ::kill(d, SIGKILL);
}

RunResult CommandRunner::run(const RunRequest& request) const {
  using Clock = std::chrono::steady_clock;

  fs::path dir = resolveDirectory(request.cwd);
  std::error_code ec;
  if (!fs::is_directory(dir, ec))
    throw LumedaException("There is no directory " + dir.string() + " on this computer.");

  int32_t limit = timeLimit(request.timeoutSeconds);

  ChildProcess::Options options;
  options.argv = Shells::argv(request.command, shell_);
  options.directory = dir;
  const std::string marker = nextMarker();
  options.environment = commandEnvironment(marker);
  options.input = nullDevice();

  // What a command leaves behind when it forks twice comes back to the
  // Shell, so the time limit can find it.
  Children::adoptOrphans();
  holdAt(Stage::ADMIT);
  auto killed = std::make_shared<std::atomic<bool>>(false);
  {
    std::lock_guard guard(Running::all().lock);
    if (Running::all().ending) throw Ending();
    // Listed before it starts: a kill pass from here on marks it, and it
    // ends itself once its process exists.
    Running::all().entries.push_back({0, request.command, marker, killed});
  }
  Running::Listed listed(marker);
  holdAt(Stage::START);
  auto started = Clock::now();
  ChildProcess process = ChildProcess::start(options);
  {
    std::lock_guard guard(Running::all().lock);
    for (Running::Entry& e : Running::all().entries)
      if (e.marker == marker) e.pid = process.pid();
  }
  if (killed->load()) {
    killTree(process);
    killMarked(marker);
  }

  auto out = std::make_shared<TailBuffer>(outputLimit_);
  auto err = std::make_shared<TailBuffer>(outputLimit_);
  Pump outPump = startPump(process.takeStdout(), out);
  Pump errPump = startPump(process.takeStderr(), err);

  // Its thread's owner may stop the run (the Shell's end): the command is
  // then ended as the Shell's end ends every command.
  const auto deadline = started + std::chrono::seconds(limit);
  bool ended = false;
  auto slice = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        std::min<Clock::duration>(deadline - Clock::now(), STOP_LOOK));
  };
  while (!(ended = process.waitFor(slice()))) {
    if (Clock::now() >= deadline) break;
    if (Interrupt::requested()) {
      killed->store(true);
      killTree(process);
      killMarked(marker);
      ended = process.ended();
      break;
    }
  }
  if (!ended) {
    killTree(process);
    // Also what it started and sent off on its own ("setsid cmd &").
    killMarked(marker);
  }

  outPump.finished.wait_for(PUMP_WAIT);
  errPump.finished.wait_for(PUMP_WAIT);
  // What a stray grandchild writes from here on is not the command's.
  for (Pump* p : {&outPump, &errPump}) {
    p->thread.request_stop();
    p->thread.join();
  }

  double elapsed = std::chrono::duration<double>(Clock::now() - started).count();
  double seconds = std::floor(elapsed * 100.0 + 0.5) / 100.0;

  if (killed->load()) {
    err->append("\n[Lumeda Shell was ended while it ran: the command and everything it "
                "started were killed.]");
  } else if (!ended) {
    err->append("\n[Lumeda Shell stopped it after " + std::to_string(limit) +
                " s: the command and everything it started were killed.]");
  }

  RunResult result;
  result.exitCode = process.exitCode().value_or(-1);
  result.stdout = out->text();
  result.stderr = err->text();
  result.truncated = out->truncated() || err->truncated();
  result.seconds = seconds;
  result.timedOut = !ended;
  return result;
}

}  // namespace lumeda
