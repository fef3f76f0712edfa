// Reading a 64 MiB picture from a real clipboard: the Shell's X11 and
// Wayland reads (the offered types, then the picture, through the runner's
// pipes) against the tool alone writing the picture into /dev/null. The
// goal: at most 1.5 times the tool's time. A private X server (Xvfb on a
// display it picks) and weston inside it hold the clipboards; both are
// stopped by their process ids at the end. Wall time counts: the work is
// in the child processes. The side-by-side cases run everything in turn
// within each iteration and add what no reader can avoid: the bare read of
// the tool's output into fresh memory, the listing, and the first touch of
// 64 MiB of fresh memory (costly on virtual machines that hand freed memory
// back to their host).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Platform.h"
#include "clipboard/Clipboards.h"
#include "clipboard/Clipped.h"
#include "clipboard/WaylandClipboard.h"
#include "clipboard/XClipboard.h"
#include "proc/ChildProcess.h"
#include "proc/ProgramPath.h"

namespace {

using namespace lumeda;
namespace fs = std::filesystem;

constexpr size_t PICTURE_BYTES = size_t{64} << 20;

std::string readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

template <class Ready>
bool waitUntil(Ready ready) {
  for (int i = 0; i < 400; ++i) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

void stop(std::optional<ChildProcess>& p) {
  if (!p) return;
  ::kill(p->pid(), SIGTERM);
  if (!p->waitFor(std::chrono::seconds(5))) {
    ::kill(p->pid(), SIGKILL);
    p->waitFor(std::chrono::seconds(5));
  }
  p.reset();
}

// The X server, weston, and the picture put on each clipboard.
class Desk {
 public:
  Desk() {
    char name[] = "/tmp/lumeda-bench-clipboard-XXXXXX";
    if (!::mkdtemp(name)) return;
    dir_ = name;
    picture_ = dir_ / "big.png";
    writePicture();
    auto env = Platform::environment();
    auto has = [&](const char* p) { return ProgramPath::find(p, env, false).has_value(); };
    x_ = has("Xvfb") && has("xclip") && startX() &&
         run({"xclip", "-selection", "clipboard", "-t", "image/png", "-i", picture_.string()},
             xEnv());
    wayland_ = x_ && has("weston") && has("wl-copy") && has("wl-paste") && startWeston() &&
               run({"wl-copy", "--type", "image/png"}, waylandEnv(), picture_);
  }

  ~Desk() {
    stop(weston_);
    stop(xvfb_);
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  bool x() const { return x_; }
  bool wayland() const { return wayland_; }

  // The process environment with the display variables of one clipboard.
  std::vector<std::string> xEnv() const { return with({{"DISPLAY", display_}}, {"WAYLAND_DISPLAY"}); }
  std::vector<std::string> waylandEnv() const {
    return with({{"DISPLAY", display_}, {"WAYLAND_DISPLAY", socket_}, {"XDG_RUNTIME_DIR", runtime()}},
                {});
  }
  // The same for the Shell's own reads, which take the process environment.
  void useX() const {
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
  }
  void useWayland() const {
    ::setenv("DISPLAY", display_.c_str(), 1);
    ::setenv("WAYLAND_DISPLAY", socket_.c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
  }

  // Runs a tool to its end with its output in /dev/null; true on exit 0.
  static bool run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                  const std::optional<fs::path>& input = std::nullopt) {
    ChildProcess::Options o;
    o.argv = argv;
    o.environment = env;
    if (input) o.input = input->string();
    o.out = o.err = ChildProcess::Stream::DISCARD;
    o.ownGroup = false;
    ChildProcess child = ChildProcess::start(o);
    if (!child.waitFor(std::chrono::seconds(60))) {
      ::kill(child.pid(), SIGKILL);
      child.waitFor(std::chrono::seconds(5));
      return false;
    }
    return child.exitCode() == 0;
  }

 private:
  std::string runtime() const { return (dir_ / "run").string(); }

  std::vector<std::string> with(const std::vector<std::pair<std::string, std::string>>& set,
                                const std::vector<std::string>& unset) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : Platform::environment()) {
      bool replaced = false;
      for (const auto& [name, value] : set) replaced = replaced || k == name;
      for (const auto& name : unset) replaced = replaced || k == name;
      if (!replaced) out.push_back(k + "=" + v);
    }
    for (const auto& [name, value] : set) out.push_back(name + "=" + value);
    return out;
  }

  // A PNG signature and header, then random bytes: 64 MiB in all.
  void writePicture() {
    std::string bytes("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x10\0\0\0\x10\0\x08\x06\0\0\0\0\0\0\0", 33);
    std::mt19937_64 random(7);
    bytes.reserve(PICTURE_BYTES);
    while (bytes.size() < PICTURE_BYTES) {
      const uint64_t r = random();
      bytes.append(reinterpret_cast<const char*>(&r), std::min<size_t>(8, PICTURE_BYTES - bytes.size()));
    }
    std::ofstream(picture_, std::ios::binary) << bytes;
  }

  bool startX() {
    const fs::path number = dir_ / "display";
    ChildProcess::Options o;
    o.argv = {"/bin/sh", "-c", "exec Xvfb -displayfd 3 -nolisten tcp 3>'" + number.string() + "'"};
    o.out = o.err = ChildProcess::Stream::DISCARD;
    xvfb_.emplace(ChildProcess::start(o));
    if (!waitUntil([&] { return readAll(number).find('\n') != std::string::npos; })) return false;
    const std::string n = readAll(number);
    display_ = ":" + n.substr(0, n.find('\n'));
    return true;
  }

  bool startWeston() {
    fs::create_directories(dir_ / "run");
    ::chmod(runtime().c_str(), 0700);
    socket_ = "lumeda-bench-" + std::to_string(::getpid());
    ChildProcess::Options o;
    o.argv = {"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + socket_,
              "--idle-time=0"};
    o.environment = waylandEnv();
    o.out = o.err = ChildProcess::Stream::DISCARD;
    weston_.emplace(ChildProcess::start(o));
    struct stat st {};
    const std::string path = runtime() + "/" + socket_;
    return waitUntil([&] { return ::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode); });
  }

  fs::path dir_, picture_;
  std::optional<ChildProcess> xvfb_, weston_;
  std::string display_, socket_;
  bool x_ = false, wayland_ = false;
};

Desk& desk() {
  static Desk d;
  return d;
}

// The desk with the chosen clipboard, or none (the run skipped) when this
// machine lacks it.
Desk* deskWith(benchmark::State& state, bool wayland) {
  Desk& d = desk();
  if (!(wayland ? d.wayland() : d.x())) {
    state.SkipWithError("no clipboard (Xvfb, xclip, weston, wl-clipboard)");
    return nullptr;
  }
  return &d;
}

// The tool's command line for the picture, or for the list of offered types.
std::vector<std::string> toolArgv(bool wayland, bool listing) {
  if (listing)
    return wayland ? std::vector<std::string>{"wl-paste", "--list-types"}
                   : std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"};
  return wayland ? std::vector<std::string>{"wl-paste", "--no-newline", "--type", "image/png"}
                 : std::vector<std::string>{"xclip", "-selection", "clipboard", "-t", "image/png", "-o"};
}

// The tool alone: the picture (`listing` false), or the list of offered
// types that every read of the Shell asks for first (a part of the Shell's
// time that no faster reading can save).
void toolAlone(benchmark::State& state, bool wayland, bool listing = false) {
  Desk* found = deskWith(state, wayland);
  if (!found) return;
  Desk& d = *found;
  const std::vector<std::string> argv = toolArgv(wayland, listing);
  const std::vector<std::string> env = wayland ? d.waylandEnv() : d.xEnv();
  for (auto _ : state)
    if (!Desk::run(argv, env)) state.SkipWithError("the tool failed");
  if (!listing) state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PICTURE_BYTES));
}

void throughShell(benchmark::State& state, bool wayland) {
  Desk* found = deskWith(state, wayland);
  if (!found) return;
  Desk& d = *found;
  if (wayland)
    d.useWayland();
  else
    d.useX();
  std::unique_ptr<Clipboard> clipboard;
  if (wayland)
    clipboard = std::make_unique<WaylandClipboard>(Clipboards::PROCESSES(), std::vector<std::string>{});
  else
    clipboard = std::make_unique<XClipboard>(Clipboards::PROCESSES(), std::vector<std::string>{});
  for (auto _ : state) {
    Clipped got = clipboard->read();
    const auto* image = got.as<Clipped::Image>();
    if (!image || image->picture.bytes().size() != PICTURE_BYTES) {
      state.SkipWithError("the read did not give the whole picture");
      break;
    }
    benchmark::DoNotOptimize(image);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * PICTURE_BYTES));
}

// What one run cost: wall time, CPU of this process, CPU of its children.
struct Cost {
  double wall = 0, self = 0, children = 0;
};

double cpuMs(int who) {
  rusage r{};
  ::getrusage(who, &r);
  return (r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e3 + (r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e3;
}

Cost measure(const std::function<void()>& work) {
  const double self = cpuMs(RUSAGE_SELF), children = cpuMs(RUSAGE_CHILDREN);
  const auto start = std::chrono::steady_clock::now();
  work();
  const auto end = std::chrono::steady_clock::now();
  return {std::chrono::duration<double, std::milli>(end - start).count(), cpuMs(RUSAGE_SELF) - self,
          cpuMs(RUSAGE_CHILDREN) - children};
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// Fresh memory as any reader of the picture needs it: mapped, advised huge
// pages as the runner's pipe reading does, then each page touched once.
struct FreshMemory {
  size_t size;
  char* bytes;
  explicit FreshMemory(size_t n)
      : size(n),
        bytes(static_cast<char*>(::mmap(nullptr, n, PROT_READ | PROT_WRITE,
                                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))) {
    if (bytes == MAP_FAILED) bytes = nullptr;
#ifdef MADV_HUGEPAGE
    if (bytes) ::madvise(bytes, n, MADV_HUGEPAGE);
#endif
  }
  ~FreshMemory() {
    if (bytes) ::munmap(bytes, size);
  }
  FreshMemory(const FreshMemory&) = delete;
  FreshMemory& operator=(const FreshMemory&) = delete;
};

// The least any reader that keeps the picture must do: the tool's output
// read from a wide pipe straight into fresh memory, with no listing first.
// Without `keep`, every piece goes into the same 1 MiB and is dropped: what
// the pipe between the tool and a reader costs alone.
size_t bareRead(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                bool keep = true) {
  ChildProcess::Options o;
  o.argv = argv;
  o.environment = env;
  o.out = ChildProcess::Stream::PIPE;
  o.err = ChildProcess::Stream::DISCARD;
  o.ownGroup = false;
  ChildProcess child = ChildProcess::start(o);
  const int fd = child.takeStdout();
#ifdef F_SETPIPE_SZ
  ::fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
  FreshMemory into(keep ? PICTURE_BYTES + (size_t{2} << 20) : size_t{1} << 20);
  size_t got = 0;
  while (into.bytes && (!keep || got < into.size)) {
    const size_t at = keep ? got : 0;
    const ssize_t n = ::read(fd, into.bytes + at, std::min<size_t>(1 << 20, into.size - at));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (!child.waitFor(std::chrono::seconds(60))) {
    ::kill(child.pid(), SIGKILL);
    child.waitFor(std::chrono::seconds(5));
  }
  return got;
}

// Side by side in each iteration, in an order that turns round from one
// iteration to the next (memory freed by one run and taken again at once by
// the next is cheaper on some machines): the tool alone into /dev/null, the
// type listing alone, the bare read, the same dropping what it reads, the
// Shell's read, and the first touch of 64 MiB of fresh memory. The counters are medians: of the wall times
// (ms), of this process's CPU (ms) for the reads, and of the ratios to the
// tool alone taken iteration by iteration.
void sideBySide(benchmark::State& state, bool wayland) {
  Desk* found = deskWith(state, wayland);
  if (!found) return;
  Desk& d = *found;
  if (wayland)
    d.useWayland();
  else
    d.useX();
  const std::vector<std::string> env = wayland ? d.waylandEnv() : d.xEnv();
  const std::vector<std::string> fetch = toolArgv(wayland, false);
  const std::vector<std::string> list = toolArgv(wayland, true);
  std::unique_ptr<Clipboard> clipboard;
  if (wayland)
    clipboard = std::make_unique<WaylandClipboard>(Clipboards::PROCESSES(), std::vector<std::string>{});
  else
    clipboard = std::make_unique<XClipboard>(Clipboards::PROCESSES(), std::vector<std::string>{});

  std::vector<double> tool, listing, bare, bareCpu, dropped, shell, shellCpu, touch, shellX, bareX,
      droppedX;
  bool whole = true;
  std::vector<std::function<void()>> steps{
      [&] {
        Cost c = measure([&] { whole = Desk::run(fetch, env) && whole; });
        tool.push_back(c.wall);
      },
      [&] { listing.push_back(measure([&] { whole = Desk::run(list, env) && whole; }).wall); },
      [&] {
        Cost c = measure([&] { whole = bareRead(fetch, env) == PICTURE_BYTES && whole; });
        bare.push_back(c.wall);
        bareCpu.push_back(c.self);
      },
      [&] {
        dropped.push_back(
            measure([&] { whole = bareRead(fetch, env, false) == PICTURE_BYTES && whole; }).wall);
      },
      [&] {
        Cost c = measure([&] {
          Clipped got = clipboard->read();
          const auto* image = got.as<Clipped::Image>();
          whole = image && image->picture.bytes().size() == PICTURE_BYTES && whole;
        });
        shell.push_back(c.wall);
        shellCpu.push_back(c.self);
      },
      [&] {
        touch.push_back(measure([] {
                          FreshMemory m(PICTURE_BYTES);
                          if (m.bytes) std::memset(m.bytes, 1, m.size);
                          benchmark::DoNotOptimize(m.bytes);
                        }).wall);
      },
  };
  size_t turn = 0;
  for (auto _ : state) {
    for (size_t i = 0; i < steps.size(); ++i) steps[(turn + i) % steps.size()]();
    ++turn;
    shellX.push_back(shell.back() / tool.back());
    bareX.push_back(bare.back() / tool.back());
    droppedX.push_back(dropped.back() / tool.back());
    state.SetIterationTime(shell.back() / 1e3);
    if (!whole) {
      state.SkipWithError("a run did not give the whole picture");
      break;
    }
  }
  state.counters["tool_ms"] = median(tool);
  state.counters["list_ms"] = median(listing);
  state.counters["bare_ms"] = median(bare);
  state.counters["bare_cpu"] = median(bareCpu);
  state.counters["drop_ms"] = median(dropped);
  state.counters["shell_ms"] = median(shell);
  state.counters["shell_cpu"] = median(shellCpu);
  state.counters["touch_ms"] = median(touch);
  state.counters["shell_x"] = median(shellX);
  state.counters["bare_x"] = median(bareX);
  state.counters["drop_x"] = median(droppedX);
}

void xclipSideBySide(benchmark::State& state) { sideBySide(state, false); }
void wlPasteSideBySide(benchmark::State& state) { sideBySide(state, true); }

void xclipAlone(benchmark::State& state) { toolAlone(state, false); }
void xclipTargetsAlone(benchmark::State& state) { toolAlone(state, false, true); }
void wlPasteListTypesAlone(benchmark::State& state) { toolAlone(state, true, true); }
void xclipThroughShell(benchmark::State& state) { throughShell(state, false); }
void wlPasteAlone(benchmark::State& state) { toolAlone(state, true); }
void wlPasteThroughShell(benchmark::State& state) { throughShell(state, true); }

BENCHMARK(xclipAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(xclipThroughShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(xclipTargetsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(wlPasteListTypesAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(wlPasteAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(wlPasteThroughShell)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(xclipSideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(6);
BENCHMARK(wlPasteSideBySide)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

}  // namespace
