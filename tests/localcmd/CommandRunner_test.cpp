#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/Background.h"
#include "base/Children.h"
#include "base/Json.h"
#include "base/LumedaException.h"
#include "localcmd/CommandRunner.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

// A plain POSIX shell keeps login profiles out of the output.
CommandRunner runnerIn(const fs::path& dir, int32_t limit = CommandRunner::OUTPUT_LIMIT) {
  return CommandRunner(std::string("sh"), dir, limit);
}

RunRequest request(std::string command, std::optional<std::string> cwd = std::nullopt,
                   std::optional<int32_t> timeout = std::nullopt) {
  return RunRequest{std::move(command), std::move(cwd), timeout, false, std::nullopt};
}

// Running and not a zombie waiting for its parent.
bool alive(pid_t pid) {
  std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos || close + 2 >= stat.size()) return false;
  return stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

bool goneWithin(pid_t pid, std::chrono::milliseconds limit) {
  for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += std::chrono::milliseconds(50)) {
    if (!alive(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return !alive(pid);
}

std::vector<pid_t> pidsIn(const std::string& text) {
  std::vector<pid_t> out;
  std::istringstream in(text);
  long pid;
  while (in >> pid) out.push_back(static_cast<pid_t>(pid));
  return out;
}

const std::string NOTE_1S =
    "\n[Lumeda Shell stopped it after 1 s: the command and everything it started were killed.]";

TEST(CommandRunner, ResolvesDirectories) {
  test::TempDir home;
  test::EnvGuard env("HOME", home.path().string());
  fs::path start = "/srv/work";
  CommandRunner runner(std::nullopt, start);
  struct Case {
    std::optional<std::string> cwd;
    fs::path expected;
  };
  const Case cases[] = {
      {std::nullopt, start},
      {"", start},
      {"   ", start},
      {"~", home.path()},
      {" ~/src/app ", home.path() / "src/app"},
      {"~\\notes", home.path() / "notes"},
      // A doubled separator stays below the home directory.
      {"~//etc", home.path() / "etc"},
      {"~/", home.path()},
      {"~other", start / "~other"},
      {"sub/../lib/./x", start / "lib/x"},
      {"..", "/srv"},
      {"/etc/", "/etc"},
      {"/a/b/../c", "/a/c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cwd.value_or("(none)"));
    EXPECT_EQ(runner.resolveDirectory(c.cwd), c.expected);
  }
}

TEST(CommandRunner, RunsInTheResolvedDirectory) {
  test::TempDir start, home;
  test::EnvGuard env("HOME", home.path().string());
  fs::create_directories(home / "proj");
  fs::create_directories(start / "~lit");
  CommandRunner runner = runnerIn(start.path());
  struct Case {
    std::optional<std::string> cwd;
    fs::path expected;
  };
  const Case cases[] = {
      {std::nullopt, start.path()}, {"  ", start.path()},   {"~", home.path()},
      {"~/proj", home / "proj"},    {"~lit", start / "~lit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cwd.value_or("(none)"));
    RunResult r = runner.run(request("pwd", c.cwd));
    EXPECT_EQ(r.stdout, c.expected.string() + "\n");
    EXPECT_EQ(r.exitCode, 0);
  }
}

TEST(CommandRunner, MissingDirectoryFailsBeforeAnythingStarts) {
  test::TempDir start;
  test::writeFile(start / "file.txt", "x");
  CommandRunner runner = runnerIn(start.path());
  for (std::string cwd : {"file.txt", "nothing/../missing"}) {
    SCOPED_TRACE(cwd);
    fs::path resolved = (start.path() / cwd).lexically_normal();
    try {
      runner.run(request("touch marker", cwd));
      FAIL() << "no error";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), "There is no directory " + resolved.string() + " on this computer.");
    }
  }
  EXPECT_FALSE(fs::exists(start / "marker"));
}

TEST(CommandRunner, ProgramThatCannotStartFailsWithThePlatformReason) {
  test::TempDir start;
  CommandRunner runner(std::string("/no/such/shell"), start.path());
  try {
    runner.run(request("true"));
    FAIL() << "no error";
  } catch (const LumedaException& e) {
    EXPECT_NE(e.message().find("/no/such/shell"), std::string::npos) << e.message();
    EXPECT_NE(e.message().find("No such file or directory"), std::string::npos) << e.message();
  }
}

TEST(CommandRunner, ReportsExitCodesAndBothStreams) {
  test::TempDir start;
  RunResult r = runnerIn(start.path()).run(request("echo out; echo err >&2; exit 3"));
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_EQ(r.stdout, "out\n");
  EXPECT_EQ(r.stderr, "err\n");
  EXPECT_FALSE(r.truncated);
  EXPECT_FALSE(r.timedOut);
  EXPECT_GE(r.seconds, 0.0);
  EXPECT_DOUBLE_EQ(r.seconds * 100, std::round(r.seconds * 100));
}

TEST(CommandRunner, SignalEndsReportShellConvention) {
  test::TempDir start;
  struct Case {
    std::string command;
    int exitCode;
  };
  const Case cases[] = {{"kill -TERM $$", 128 + SIGTERM},
                        {"kill -KILL $$", 128 + SIGKILL},
                        {"kill -INT $$", 128 + SIGINT}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(runnerIn(start.path()).run(request(c.command)).exitCode, c.exitCode);
  }
}

TEST(CommandRunner, KeepsTheLast30000CharactersOfLongOutput) {
  test::TempDir start;
  RunResult r = runnerIn(start.path())
                    .run(request("awk 'BEGIN { for (i = 0; i < 100000; i++) printf \"%d\", i % 10 }'"));
  std::string expected;
  for (int i = 70000; i < 100000; ++i) expected += static_cast<char>('0' + i % 10);
  EXPECT_EQ(r.stdout, expected);
  EXPECT_TRUE(r.truncated);
  EXPECT_EQ(r.exitCode, 0);
}

TEST(CommandRunner, LimitCountsUtf16UnitsOnEitherStream) {
  test::TempDir start;
  // Four characters outside the BMP: eight units, of which six are kept.
  RunResult r = runnerIn(start.path(), 6).run(request("printf '\\360\\237\\230\\200%.0s' 1 2 3 4 >&2"));
  EXPECT_EQ(r.stderr, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80\xF0\x9F\x98\x80");
  EXPECT_EQ(r.stdout, "");
  EXPECT_TRUE(r.truncated);
}

TEST(CommandRunner, RepairsInvalidUtf8SoTheResultSerialises) {
  test::TempDir start;
  RunResult r = runnerIn(start.path()).run(request("printf 'a\\377b\\300'; printf 'x\\355\\240\\200' >&2"));
  EXPECT_EQ(r.stdout, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");
  EXPECT_EQ(r.stderr.substr(0, 1), "x");
  EXPECT_EQ(r.stderr.find('\xED'), std::string::npos);
  JsonNode node = Json::obj();
  node["stdout"] = r.stdout;
  node["stderr"] = r.stderr;
  EXPECT_NO_THROW(Json::write(node));
}

TEST(CommandRunner, CharactersSplitAcrossReadsStayWhole) {
  test::TempDir start;
  // 22-byte lines of three-byte characters never line up with 8192-byte reads.
  RunResult r = runnerIn(start.path(), 1000000)
                    .run(request("i=0; while [ $i -lt 3000 ]; do echo '\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"
                                 "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC'; i=$((i+1)); done"));
  EXPECT_EQ(r.stdout.size(), 3000u * 22u);
  EXPECT_EQ(r.stdout.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(CommandRunner, MarksTheEnvironmentAndReadsNullInput) {
  test::TempDir start;
  CommandRunner runner = runnerIn(start.path());
  std::string show = "printf '%s|%s|' \"$LUMEDA_SHELL\" \"${TERM-unset}\"; readlink /proc/self/fd/0; cat";
  {
    test::EnvGuard shell("LUMEDA_SHELL", "0");
    test::EnvGuard term("TERM", std::nullopt);
    EXPECT_EQ(runner.run(request(show)).stdout, "1|dumb|/dev/null\n");
  }
  {
    test::EnvGuard term("TERM", "xterm-kitty");
    EXPECT_EQ(runner.run(request(show)).stdout, "1|xterm-kitty|/dev/null\n");
  }
  {
    test::EnvGuard term("TERM", "");
    EXPECT_EQ(runner.run(request(show)).stdout, "1||/dev/null\n");
  }
}

TEST(CommandRunner, ChildStartsWithCleanSignalMaskAndDefaultSigpipe) {
  test::TempDir start;
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR1);
  sigaddset(&block, SIGINT);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  struct sigaction ignore {}, previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  RunResult r = runnerIn(start.path()).run(request("grep -E '^Sig(Blk|Ign):' /proc/self/status"));

  sigaction(SIGPIPE, &previous, nullptr);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  std::istringstream lines(r.stdout);
  std::string line;
  int seen = 0;
  while (std::getline(lines, line)) {
    std::string hex = line.substr(line.find(':') + 1);
    unsigned long long bits = std::stoull(hex, nullptr, 16);
    if (line.starts_with("SigBlk")) {
      EXPECT_EQ(bits, 0u) << line;
      ++seen;
    } else {
      EXPECT_EQ(bits & (1ull << (SIGPIPE - 1)), 0u) << line;
      ++seen;
    }
  }
  EXPECT_EQ(seen, 2) << r.stdout;
}

TEST(CommandRunner, TimeLimitKillsTheWholeTree) {
  test::TempDir start;
  // Two background sleeps in the command's group, and one that left it.
  RunResult r = runnerIn(start.path())
                    .run(request("sleep 30 & echo $!; sleep 30 & echo $!; "
                                 "setsid sleep 30 >/dev/null 2>&1 & echo $!; sleep 30",
                                 std::nullopt, 1));
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, 128 + SIGKILL);
  ASSERT_GE(r.stderr.size(), NOTE_1S.size());
  EXPECT_EQ(r.stderr.substr(r.stderr.size() - NOTE_1S.size()), NOTE_1S);
  EXPECT_GE(r.seconds, 1.0);
  EXPECT_LT(r.seconds, 20.0);
  std::vector<pid_t> pids = pidsIn(r.stdout);
  ASSERT_EQ(pids.size(), 3u) << r.stdout;
  for (pid_t pid : pids) {
    SCOPED_TRACE(pid);
    EXPECT_TRUE(goneWithin(pid, std::chrono::seconds(5)));
  }
}

// Live processes that inherited `NAME=value` in their environment.
std::vector<pid_t> carrying(const std::string& entry) {
  std::vector<pid_t> out;
  for (const fs::directory_entry& e : fs::directory_iterator("/proc")) {
    std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string env = test::readFile(e.path() / "environ");
    pid_t pid = static_cast<pid_t>(std::stol(name));
    if (pid != ::getpid() && (std::string(1, '\0') + env).find(std::string(1, '\0') + entry + '\0') !=
                                 std::string::npos &&
        alive(pid))
      out.push_back(pid);
  }
  return out;
}

TEST(CommandRunner, SleepBesideABackgroundSleepLeavesNothingBehind) {
  test::TempDir start;
  // Every process the command starts inherits this mark, whatever its pid.
  std::string entry = "LUMEDA_TREE_MARK=" + std::to_string(::getpid()) + "-" +
                      std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
  test::EnvGuard mark("LUMEDA_TREE_MARK", entry.substr(entry.find('=') + 1));
  std::atomic<bool> done{false};
  std::atomic<size_t> most{0};
  std::thread watcher([&] {
    for (int i = 0; i < 1000 && !done; ++i) {
      size_t now = carrying(entry).size();
      if (now > most) most = now;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  RunResult r = runnerIn(start.path()).run(request("sleep 30 & sleep 30", std::nullopt, 1));
  done = true;
  watcher.join();
  EXPECT_TRUE(r.timedOut);
  EXPECT_TRUE(r.stderr.ends_with(NOTE_1S)) << r.stderr;
  // Both sleeps were seen running, and none is left.
  EXPECT_GE(most.load(), 2u);
  std::vector<pid_t> left = carrying(entry);
  for (int i = 0; i < 100 && !left.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    left = carrying(entry);
  }
  EXPECT_TRUE(left.empty()) << left.size() << " still running";
}

// A grandchild sent off in a session of its own after its parent ended is
// neither in the command's tree nor in its group: the time limit still ends it.
TEST(CommandRunner, TimeLimitKillsADoubleForkedGrandchild) {
  test::TempDir start;
  RunResult r = runnerIn(start.path())
                    .run(request("(setsid sleep 3007 >/dev/null 2>&1 & echo $! > pid); sleep 30",
                                 std::nullopt, 1));
  EXPECT_TRUE(r.timedOut);
  std::vector<pid_t> pids = pidsIn(test::readFile(start.path() / "pid"));
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(goneWithin(pids[0], std::chrono::seconds(5)));
}

// A command that ends normally may leave work running on purpose (a server
// started in the background); only the time limit and the Shell's end stop it.
TEST(CommandRunner, KillAllEndsRunningCommandsAndWhatTheyLeftAlone) {
  test::TempDir start;
  CommandRunner runner = runnerIn(start.path());
  std::optional<RunResult> result;
  std::thread job([&] {
    result = runner.run(request("(setsid sleep 3009 >/dev/null 2>&1 & echo $! > pid); sleep 3008",
                                std::nullopt, 600));
  });
  for (int i = 0; i < 200 && CommandRunner::running().empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_EQ(CommandRunner::running(),
            std::vector<std::string>{
                "(setsid sleep 3009 >/dev/null 2>&1 & echo $! > pid); sleep 3008"});
  for (int i = 0; i < 200 && test::readFile(start.path() / "pid").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  std::vector<pid_t> pids = pidsIn(test::readFile(start.path() / "pid"));
  ASSERT_EQ(pids.size(), 1u);
  CommandRunner::killAll();
  job.join();
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->timedOut);
  EXPECT_TRUE(result->stderr.ends_with(
      "\n[Lumeda Shell was ended while it ran: the command and everything it started were "
      "killed.]"))
      << result->stderr;
  EXPECT_TRUE(goneWithin(pids[0], std::chrono::seconds(5)));
  EXPECT_TRUE(CommandRunner::running().empty());
  // The Shell was ending: nothing starts any more.
  EXPECT_TRUE(CommandRunner::ending());
  EXPECT_THROW(runner.run(request("echo late > late", std::nullopt, 5)), CommandRunner::Ending);
  EXPECT_FALSE(std::filesystem::exists(start.path() / "late"));
  CommandRunner::startAgain();
}

// Orphans come back to the Shell once a command has run; those that end are
// collected, never a child some part of the Shell waits for itself.
TEST(CommandRunner, EndedOrphansAreCollectedAndOwnedChildrenLeftAlone) {
  test::TempDir start;
  RunResult r = runnerIn(start.path())
                    .run(request("(sleep 0.2 & echo $! > pid)", std::nullopt, 10));
  EXPECT_EQ(r.exitCode, 0);
  std::vector<pid_t> pids = pidsIn(test::readFile(start.path() / "pid"));
  ASSERT_EQ(pids.size(), 1u);
  // Our own child until collected.
  ChildProcess::Options options;
  options.argv = {"sh", "-c", "exit 7"};
  ChildProcess owned = ChildProcess::start(options);
  bool orphanGone = false;
  for (int i = 0; i < 100 && !orphanGone; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<pid_t> children = Children::list();
    orphanGone = std::find(children.begin(), children.end(), pids[0]) == children.end();
  }
  EXPECT_TRUE(orphanGone) << "the ended orphan is still a zombie child";
  ASSERT_TRUE(owned.waitFor(std::chrono::seconds(10)));
  EXPECT_EQ(owned.exitCode(), 7);
}

// What a command leaves running may hold its output streams open: the
// result does not wait for them for long, and no reader is left behind.
TEST(CommandRunner, OutputHeldOpenByWhatWasLeftRunningLeavesNoReaderBehind) {
  test::TempDir start;
  RunResult r =
      runnerIn(start.path()).run(request("sleep 30 & echo $! > pid; echo done", std::nullopt, 10));
  std::vector<pid_t> pids = pidsIn(test::readFile(start.path() / "pid"));
  ASSERT_EQ(pids.size(), 1u);
  EXPECT_TRUE(alive(pids[0]));
  ::kill(pids[0], SIGKILL);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.stdout, "done\n");
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(test::threadsNamed("lumeda-shell-pump"), 0u);
}

// The Shell's end stops the threads that run commands: the command and what
// it started are killed, and the run returns saying so.
TEST(CommandRunner, ARunWhoseThreadIsStoppedEndsItsCommand) {
  test::TempDir start;
  CommandRunner runner = runnerIn(start.path());
  std::optional<RunResult> result;
  {
    Threads owner;
    owner.start("lumeda-test-run", [&](std::stop_token) {
      result =
          runner.run(request("echo $$ > pid; sleep 30 & echo $! >> pid; wait", std::nullopt, 60));
    });
    for (int i = 0; i < 400 && pidsIn(test::readFile(start.path() / "pid")).size() < 2; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->timedOut);
  EXPECT_TRUE(result->stderr.ends_with(
      "\n[Lumeda Shell was ended while it ran: the command and everything it started were "
      "killed.]"))
      << result->stderr;
  std::vector<pid_t> pids = pidsIn(test::readFile(start.path() / "pid"));
  ASSERT_EQ(pids.size(), 2u);
  for (pid_t pid : pids) EXPECT_TRUE(goneWithin(pid, std::chrono::seconds(5)));
  EXPECT_TRUE(CommandRunner::running().empty());
}

TEST(CommandRunner, ClampsTheTimeLimit) {
  test::TempDir start;
  for (int32_t limit : {0, -5}) {
    SCOPED_TRACE(limit);
    RunResult r = runnerIn(start.path()).run(request("sleep 10", std::nullopt, limit));
    EXPECT_TRUE(r.timedOut);
    EXPECT_TRUE(r.stderr.ends_with(NOTE_1S)) << r.stderr;
  }
  EXPECT_EQ(CommandRunner::timeLimit(std::nullopt), 120);
  EXPECT_EQ(CommandRunner::timeLimit(99999), 3600);
  EXPECT_EQ(CommandRunner::timeLimit(0), 1);
  EXPECT_EQ(CommandRunner::timeLimit(-5), 1);
  EXPECT_EQ(CommandRunner::timeLimit(45), 45);
}

TEST(CommandRunner, SeveralCommandsRunAtOnce) {
  test::TempDir start;
  CommandRunner runner = runnerIn(start.path());
  std::vector<std::thread> threads;
  std::vector<RunResult> results(4);
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&, i] { results[i] = runner.run(request("echo " + std::to_string(i))); });
  for (auto& t : threads) t.join();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i].stdout, std::to_string(i) + "\n");
}

TEST(CommandRunner, NullDevice) { EXPECT_EQ(CommandRunner::nullDevice(), "/dev/null"); }

}  // namespace
}  // namespace lumeda
