// The soak: many turns through the whole interactive session, every layer
// plugged in as the chat plugs them, against the fake server's soak world in
// a process of its own (so every thread counted here is the Shell's). Each
// turn thinks and calls tools; every tenth runs a local command through the
// terminal door, every hundredth follows a window resize. After each turn
// the thread count must come back to what it was at rest (the live usage's
// last look aside, whose end is checked every fiftieth turn); at the end the
// transcript holds at most its cap, the newest lines kept. Leaks and
// undefined behaviour are the sanitizers' to report when the process ends.
//
// LUMEDA_SOAK_TURNS sets the number of turns (50 by default, the test
// command's share; scripts/soak.sh asks for 1000), LUMEDA_SOAK_LINES the
// list lines of each answer (200 by default); LUMEDA_SOAK_VERBOSE=1 prints
// each turn's time, threads and memory.

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "chat/ChatApp.h"
#include "config/ConfigStore.h"
#include "session/Interactive.h"
#include "support/TestSupport.h"
#include "tty/FakeTerminal.h"
#include "tty/TtyInput.h"

extern char** environ;  // handed to the fake server, less its leak check

namespace lumeda {
namespace {

using namespace std::chrono_literals;

int64_t fromEnv(const char* name, int64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoll(v, nullptr, 10);
}

// The screen of a fake terminal, with keys coming through a real pipe on the
// real clock, as a terminal's would.
class PipeTerminal : public FakeTerminal {
 public:
  PipeTerminal() : FakeTerminal(30, 100) {
    if (::pipe(fds_) != 0) throw std::runtime_error("no pipe");
    input_ = std::make_unique<TtyInput>(fds_[0]);
  }
  ~PipeTerminal() override {
    input_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  TtyInput& keys() override { return *input_; }
  // Asked where the cursor is, it answers at once, as a terminal does: on
  // the row above the status area.
  void write(std::string_view text) override {
    FakeTerminal::write(text);
    if (text.find("\x1b[6n") != std::string_view::npos)
      type("\x1b[" + std::to_string(std::max(1, size().rows - 4)) + ";1R");
  }
  void type(std::string_view bytes) {
    if (::write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("short write");
  }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<TtyInput> input_;
};

// lumeda-fakeserver serving one scenario, stopped with the object.
class ServerProcess {
 public:
  explicit ServerProcess(const std::string& scenario) {
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string program = LUMEDA_FAKESERVER;
    std::vector<char*> argv = {const_cast<char*>(program.c_str()),
                               const_cast<char*>("--scenario"),
                               const_cast<char*>(scenario.c_str()), nullptr};
    // The server leaves its scenario to the end of its process on purpose:
    // its leak report is no finding of the Shell's.
    std::vector<std::string> env;
    std::string asan = "ASAN_OPTIONS=detect_leaks=0";
    for (char** e = environ; *e; ++e) {
      std::string_view var = *e;
      if (var.starts_with("ASAN_OPTIONS="))
        asan = std::string(var) + ":detect_leaks=0";
      else
        env.emplace_back(var);
    }
    env.push_back(asan);
    std::vector<char*> envp;
    for (std::string& v : env) envp.push_back(v.data());
    envp.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
      ::close(out[0]);
      throw std::runtime_error("the fake server did not start");
    }
    // Its first line is its address; the pipe stays open, unread, after it.
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') url_ += c;
    out_ = out[0];
  }
  ~ServerProcess() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::close(out_);
  }
  const std::string& url() const { return url_; }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  std::string url_;
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

// Threads that outlive a turn by design: the orphan reaper, which the first
// local command starts for the rest of the process, and the live usage,
// which ends at its next look, up to four seconds after its turn.
constexpr std::string_view kReaper = "lumeda-shell-re";
constexpr std::string_view kUsage = "lumeda-live-usa";

std::vector<std::string> threadNames() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(entry.path() / "comm");
    std::string name;
    std::getline(in, name);
    names.push_back(name);
  }
  return names;
}

// The Shell's threads (and this test's two), the reaper left out, and the
// live usage too unless `usage`.
size_t threads(bool usage) {
  size_t n = 0;
  for (const std::string& name : threadNames())
    if (name != kReaper && (usage || name != kUsage)) ++n;
  return n;
}

std::string listed() {
  std::string out;
  for (const std::string& name : threadNames()) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// A line of /proc/self/status in KiB ("VmHWM" is the peak resident size).
int64_t statusKib(const std::string& field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::strtoll(line.c_str() + field.size() + 1, nullptr, 10);
  }
  return -1;
}

struct SoakTest : ::testing::Test {
  test::EnvGuard noColour{"NO_COLOR", std::string("1")};
  test::EnvGuard updatesOff{"LUMEDA_SHELL_UPDATES", std::string("off")};
  test::TempDir dir;
};

TEST_F(SoakTest, TurnsThroughTheWholeSession) {
  const int64_t turns = std::max<int64_t>(1, fromEnv("LUMEDA_SOAK_TURNS", 50));
  // A long answer's 200 lines: the transcript reaches its cap by turn 100.
  const int64_t lines = std::max<int64_t>(1, fromEnv("LUMEDA_SOAK_LINES", 200));
  const bool verbose = fromEnv("LUMEDA_SOAK_VERBOSE", 0) != 0;
  ServerProcess server("soak");
  ASSERT_EQ(server.url().rfind("http://127.0.0.1:", 0), 0u) << server.url();

  auto terminal = std::make_shared<PipeTerminal>();
  auto store = std::make_shared<ConfigStore>(dir / "lumeda-shell.json");
  Config config;
  config.server = server.url();
  config.token = "lmd_demo";
  auto client = std::make_shared<LumedaClient>(server.url(), config.token);
  Interactive session(terminal, store, config, client, Interactive::Wanted{});
  ChatApp app(session);

  std::atomic<bool> ended{false};
  int code = -1;
  std::thread running([&] {
    code = app.run();
    ended = true;
  });
  // However the test ends, the session is asked to leave and its thread joined.
  struct Leave {
    PipeTerminal& terminal;
    std::atomic<bool>& ended;
    std::thread& running;
    ~Leave() {
      if (!ended) terminal.type("\x15/exit\r");
      if (!eventually([&] { return ended.load(); }, 60s)) terminal.type("\x04");
      running.join();
    }
  } leave{*terminal, ended, running};

  // Everything the session writes, kept only as far back as a turn needs.
  std::string seen;
  size_t looked = 0;  // where the text looked for last was not yet
  auto look = [&](const std::string& text) {
    seen += terminal->take();
    if (seen.find(text, looked) != std::string::npos) return true;
    looked = seen.size() > text.size() ? seen.size() - text.size() : 0;
    return false;
  };
  ASSERT_TRUE(eventually([&] { return look("Workspace Home") && session.phase == Phase::READING; }, 60s))
      << seen.substr(seen.size() > 4000 ? seen.size() - 4000 : 0);

  size_t idle = 0;
  size_t most = 0;
  std::vector<int64_t> took;  // each turn's milliseconds, from Enter to the prompt
  int64_t peakAt100 = -1;
  int rows = 30, columns = 100;
  for (int64_t n = 1; n <= turns; ++n) {
    if (n % 100 == 0) {
      rows = rows == 30 ? 40 : 30;
      columns = columns == 100 ? 120 : 100;
      terminal->setSize(rows, columns);
      session.signalled(SIGWINCH);
    }
    const bool command = n % 10 == 0;
    seen.clear();
    looked = 0;
    terminal->type("turn " + std::to_string(n) + " lines " + std::to_string(lines) +
                   (command ? " command" : "") + "\r");
    const std::string end = "End of answer " + std::to_string(n) + ".";
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(eventually([&] { return look(end) && session.phase == Phase::READING; }, 120s))
        << "turn " << n << " did not end:\n"
        << seen.substr(seen.size() > 4000 ? seen.size() - 4000 : 0);
    if (command) {
      EXPECT_NE(seen.find("SOAK COMMAND " + std::to_string(n)), std::string::npos)
          << "turn " << n << ": the command's output";
    }
    if (size_t bad = seen.find("✗"); bad != std::string::npos)
      ADD_FAILURE() << "turn " << n << ": " << seen.substr(bad, 200);
    took.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - began)
                       .count());
    if (verbose)
      std::printf("turn %lld: %lld ms, RSS %lld KiB, threads: %s\n", static_cast<long long>(n),
                  static_cast<long long>(took.back()), static_cast<long long>(statusKib("VmRSS")),
                  listed().c_str());
    most = std::max(most, threads(true));
    if (n == 1) {
      // At rest: the first turn's live usage gone, and the count steady.
      ASSERT_TRUE(eventually([&] { return threads(true) == threads(false); }, 20s)) << listed();
      size_t last = threads(true);
      int steady = 0;
      eventually([&] {
        size_t now = threads(true);
        steady = now == last ? steady + 1 : 0;
        last = now;
        return steady >= 100;
      }, 30s);
      idle = last;
    } else {
      ASSERT_TRUE(eventually([&] { return threads(false) <= idle; }, 20s))
          << "turn " << n << ": " << listed() << "; " << idle << " at rest";
    }
    // Now and then, and after the last turn, the live usage must go too.
    if (n % 50 == 0 || n == turns) {
      ASSERT_TRUE(eventually([&] { return threads(true) <= idle; }, 20s))
          << "turn " << n << ": " << listed() << "; " << idle << " at rest";
    }
    if (n == 100) peakAt100 = statusKib("VmHWM");
  }

  // The transcript holds at most its cap, and the oldest lines went first.
  const std::vector<std::string> kept = session.transcript.lines(true, "");
  EXPECT_LE(kept.size(), static_cast<size_t>(Transcript::CAP));
  const std::string last = "End of answer " + std::to_string(turns) + ".";
  EXPECT_NE(std::find(kept.begin(), kept.end(), last), kept.end());
  if (turns * lines > 2 * Transcript::CAP) {
    EXPECT_GT(kept.size(), static_cast<size_t>(Transcript::CAP) * 9 / 10);
    EXPECT_EQ(std::find(kept.begin(), kept.end(), "End of answer 1."), kept.end());
  }

  terminal->type("/exit\r");
  ASSERT_TRUE(eventually([&] { return ended.load(); }, 60s));
  EXPECT_EQ(code, 0);

  const int64_t peak = statusKib("VmHWM");
  std::sort(took.begin(), took.end());
  std::printf("soak: %lld turns of %lld lines; a turn took %lld ms (median), %lld ms (slowest); "
              "threads at rest %zu, at most %zu; peak RSS %lld KiB after 100 turns, %lld KiB "
              "at the end; transcript %zu lines\n",
              static_cast<long long>(turns), static_cast<long long>(lines),
              static_cast<long long>(took[took.size() / 2]), static_cast<long long>(took.back()),
              idle, most, static_cast<long long>(peakAt100), static_cast<long long>(peak),
              kept.size());
  RecordProperty("peak_rss_kib", std::to_string(peak));
}

}  // namespace
}  // namespace lumeda
