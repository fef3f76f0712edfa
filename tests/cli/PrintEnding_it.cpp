// The real `lumeda -p` against the fake server while the door's command is
// still running: print mode ending on its own waits for the command and
// posts its answer; ended by a signal it kills the command with all it
// started and still posts the answer. Nothing is left running either way.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "fakeserver/ApiScenario.h"
#include "fakeserver/EventScript.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/LiveFeed.h"
#include "fakeserver/TerminalDoor.h"
#include "support/PrintProcess.h"
#include "support/TestSupport.h"


namespace lumeda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using fake::EventScript;
using FakeJson = fake::Json;

std::string frame(std::string_view event, const FakeJson& data) {
  return EventScript::frame(event, data.dump());
}

bool noneWithin(const std::vector<std::string>& words, std::chrono::milliseconds limit) {
  for (auto waited = 0ms; waited < limit; waited += 50ms) {
    if (test::processesRunning(words).empty()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return test::processesRunning(words).empty();
}

class PrintEnding : public ::testing::Test {
 protected:
  fake::FakeServer server_;
  fake::ApiScenario api_{server_};
  fake::TerminalDoor door_{server_};
  test::TempDir dir_;
  fs::path config_ = dir_ / "lumeda-shell.json";
  test::PrintProcess print_;

  void SetUp() override {
    test::writeFile(config_, "{\"server\":\"" + server_.url() +
                                 "\",\"token\":\"tok\",\"shell\":\"sh\","
                                 "\"commands\":{\"allow\":[],\"ask\":[],\"deny\":[]}}\n");
  }

  // Starts `lumeda -p hello` with its output in files of the test's folder.
  void start() { ASSERT_TRUE(print_.start(LUMEDA_BINARY, config_, dir_.path())); }

  // The exit status, waiting at most `limit`.
  std::optional<int> finished(std::chrono::milliseconds limit) { return print_.finished(limit); }
};

TEST_F(PrintEnding, EndingOnItsOwnWaitsForTheCommandAndPostsItsAnswer) {
  // The answer ends once the command has started; the command goes on.
  // The length carries this test's process id, so that no other run's
  // command on this machine is taken for ours.
  const std::string length = "2.5000" + std::to_string(::getpid());
  const std::string command = "sleep " + length + "; echo finished";
  std::string id;
  api_.turn([&](const fake::LoggedRequest&) {
    auto feed = std::make_shared<fake::LiveFeed>();
    EventScript script;
    script.feed = feed;
    std::thread([this, feed, &id, command, length] {
      id = door_.run(FakeJson{{"command", command}, {"timeout", 60}});
      for (int i = 0; i < 1000 && test::processesRunning({"sleep", length}).empty(); ++i)
        std::this_thread::sleep_for(20ms);
      feed->push(frame("chunk", {{"text", "Started it."}}) + frame("answered", FakeJson::object()) +
                 frame("done", {{"inputTokens", 1}}));
      feed->finish();
    }).detach();
    return fake::Answer::sse(script);
  });
  start();
  std::optional<int> status = finished(60s);
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0) << test::readFile(dir_ / "err");
  EXPECT_NE(test::readFile(dir_ / "err").find("Waiting for " + command + " to finish."),
            std::string::npos)
      << test::readFile(dir_ / "err");
  auto posted = door_.waitForAnswer(id, 20s);
  ASSERT_TRUE(posted);
  EXPECT_NE(posted->body.dump().find("finished"), std::string::npos) << posted->body.dump();
}

// A fresh server for each signal: a poll held for an ended Shell would take
// the next job.
class PrintEndingBySignal : public PrintEnding, public ::testing::WithParamInterface<int> {};

TEST_P(PrintEndingBySignal, KillsTheCommandsTreeAndStillPostsTheAnswer) {
  {
    const int number = GetParam();
    // Lengths that carry this test's process id: only our own commands match.
    const std::string mine = "3008." + std::to_string(::getpid());
    const std::string detached = "3009." + std::to_string(::getpid());
    // The answer never ends; the command would run for an hour, and one it
    // sends off on its own longer still.
    EventScript hang(frame("chunk", {{"text", "Working."}}));
    hang.end = EventScript::End::Hang;
    api_.turn(hang);
    std::string id = door_.run(FakeJson{
        {"command", "(setsid sleep " + detached + " >/dev/null 2>&1 &); sleep " + mine}, {"timeout", 3600}});
    start();
    bool started = false;
    for (int i = 0; i < 1500 && !started; ++i) {
      started = !test::processesRunning({"sleep", mine}).empty() && !test::processesRunning({"sleep", detached}).empty();
      if (!started) std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(started);
    ::kill(print_.pid(), number);
    std::optional<int> status = finished(30s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status));
    EXPECT_EQ(WTERMSIG(*status), number);
    auto posted = door_.waitForAnswer(id, 20s);
    ASSERT_TRUE(posted);
    EXPECT_NE(posted->body.dump().find("was ended while it ran"), std::string::npos)
        << posted->body.dump();
    EXPECT_TRUE(noneWithin({"sleep", mine}, 20s));
    EXPECT_TRUE(noneWithin({"sleep", detached}, 20s));
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, PrintEndingBySignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const auto& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace lumeda
