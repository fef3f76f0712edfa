// The prompt's reactions on a pseudo-terminal, 1,000 rounds each: a wake
// from another thread (an approval, the interrupt signal) to the end of a
// read that waits, and a key typed on the terminal to readline's handler
// (Enter to the line's return). Each should stay well under 5 ms at p99;
// the p50 and p99 are reported as counters (milliseconds).

#include <benchmark/benchmark.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <filesystem>
#include <thread>
#include <vector>

#include "session/ShellLineReader.h"
#include "tty/Terminal.h"
#include "tty/TtyInput.h"

namespace {

using Clock = std::chrono::steady_clock;

// A terminal over the slave side of a pseudo-terminal.
class PtyTerminal : public lumeda::Terminal {
 public:
  explicit PtyTerminal(int slave) : slave_(slave), keys_(slave) {}
  void write(std::string_view text) override {
    while (!text.empty()) {
      ssize_t n = ::write(slave_, text.data(), text.size());
      if (n <= 0) return;
      text.remove_prefix(static_cast<size_t>(n));
    }
  }
  void flush() override {}
  Size size() override { return Size{30, 100}; }
  const std::string& type() const override { return type_; }
  std::optional<std::string> charset() const override { return std::string("UTF-8"); }
  std::optional<termios> raw() override {
    termios saved{};
    if (::tcgetattr(slave_, &saved) != 0) return std::nullopt;
    termios r = rawFrom(saved);
    ::tcsetattr(slave_, TCSANOW, &r);
    return saved;
  }
  void restore(const termios& saved) override { ::tcsetattr(slave_, TCSANOW, &saved); }
  lumeda::TtyInput& keys() override { return keys_; }

 private:
  int slave_;
  std::string type_ = "xterm-256color";
  lumeda::TtyInput keys_;
};

struct Pty {
  int master = -1;
  int slave = -1;
  std::atomic<bool> draining{true};
  std::thread drain;
  Pty() {
    winsize ws{30, 100, 0, 0};
    ::openpty(&master, &slave, nullptr, nullptr, &ws);
    // What the reader draws is read away, so the terminal never blocks it.
    drain = std::thread([this] {
      char buffer[4096];
      while (draining.load() && ::read(master, buffer, sizeof buffer) > 0) {
      }
    });
  }
  ~Pty() {
    draining = false;
    ::close(slave);
    ::close(master);
    drain.join();
  }
};

void report(benchmark::State& state, std::vector<double> millis) {
  if (millis.empty()) return;
  std::sort(millis.begin(), millis.end());
  state.counters["p50_ms"] = millis[millis.size() / 2];
  state.counters["p99_ms"] = millis[std::min(millis.size() - 1, millis.size() * 99 / 100)];
}

double between(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// wake() to the end of a read that waits for keys.
void WakeEndsAWaitingRead(benchmark::State& state) {
  Pty pty;
  lumeda::TtyInput keys(pty.slave);
  std::vector<double> millis;
  for (auto _ : state) {
    std::atomic<bool> waiting{false};
    Clock::time_point woke;
    std::thread waker([&] {
      while (!waiting.load()) std::this_thread::yield();
      // Well inside the wait: the reader sleeps in poll by now.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      woke = Clock::now();
      keys.wake(lumeda::TtyInput::INTERRUPT);
    });
    waiting = true;
    const int32_t got = keys.read(-1, true);
    const Clock::time_point ended = Clock::now();
    keys.takeReasons(lumeda::TtyInput::INTERRUPT);
    waker.join();
    const double ms = between(woke, ended);
    if (got != lumeda::TtyInput::WOKEN) state.SkipWithError("the read was not woken");
    millis.push_back(ms);
  }
  report(state, std::move(millis));
}
BENCHMARK(WakeEndsAWaitingRead)->Iterations(1000)->UseRealTime();

// A key typed on the terminal to readline's handler: Enter typed on the
// master, to the line read with readline returning.
void KeyReachesTheReader(benchmark::State& state) {
  std::setlocale(LC_CTYPE, "C.UTF-8");
  Pty pty;
  auto terminal = std::make_shared<PtyTerminal>(pty.slave);
  const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                    ("lumeda-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  lumeda::ShellLineReader reader(terminal, nullptr, [] {}, [] { return std::vector<std::string>(); },
                                 [](int32_t) {}, dir / "history");
  std::vector<double> millis;
  for (auto _ : state) {
    Clock::time_point typed;
    std::thread typist([&] {
      while (!reader.reading()) std::this_thread::yield();
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      typed = Clock::now();
      (void)!::write(pty.master, "\r", 1);
    });
    lumeda::ShellLineReader::Read read = reader.readLine("› ", std::string("x"), {});
    const Clock::time_point ended = Clock::now();
    typist.join();
    const double ms = between(typed, ended);
    if (read.kind != lumeda::ShellLineReader::Read::Kind::LINE)
      state.SkipWithError("no line was read");
    millis.push_back(ms);
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  report(state, std::move(millis));
}
BENCHMARK(KeyReachesTheReader)->Iterations(1000)->UseRealTime();

}  // namespace
