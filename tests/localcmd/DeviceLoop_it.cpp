// The terminal-door loop with the real client and command handler against the
// fake server's door on loopback.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Json.h"
#include "client/LumedaClient.h"
#include "config/CommandRules.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/TerminalDoor.h"
#include "localcmd/DeviceLoop.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;
using fake::FakeServer;
using fake::TerminalDoor;
using FakeJson = fake::Json;

// Notices and errors in order; safe for the poll and command threads.
class Lines : public DeviceReport {
 public:
  void error(const std::string& text) override { add("error: " + text); }
  void notice(const std::string& text) override { add("notice: " + text); }
  void ran(const RunRequest& r, const RunResult&, const std::string& approval) override {
    add("ran: " + r.command + " (" + approval + ")");
  }
  void refused(const RunRequest& r, const std::string& why) override {
    add("refused: " + r.command + " (" + why + ")");
  }

  std::vector<std::string> all() const {
    std::lock_guard g(lock_);
    return lines_;
  }
  std::vector<std::string> starting(const std::string& prefix) const {
    std::vector<std::string> out;
    for (const std::string& l : all())
      if (l.starts_with(prefix)) out.push_back(l);
    return out;
  }
  bool waitFor(const std::string& prefix, std::chrono::milliseconds timeout) const {
    std::unique_lock g(lock_);
    return changed_.wait_for(g, timeout, [&] {
      for (const std::string& l : lines_)
        if (l.starts_with(prefix)) return true;
      return false;
    });
  }

 protected:
  void add(std::string line) {
    std::lock_guard g(lock_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }

 private:
  mutable std::mutex lock_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
};

class Declines : public Approver {
 public:
  Approval ask(const RunRequest&, const Decision&) override { return Approval::declined(); }
};

// Everything a loop needs, with short waits so failures show in moments.
struct Rig {
  test::TempDir dir;
  std::shared_ptr<Lines> report;
  std::shared_ptr<Declines> approver = std::make_shared<Declines>();
  std::shared_ptr<LumedaClient> client;
  std::shared_ptr<CommandHandler> handler;
  std::unique_ptr<DeviceLoop> loop;

  explicit Rig(const std::string& server, std::shared_ptr<Lines> lines = std::make_shared<Lines>(),
               DeviceLoop::Timing timing = {2'000ms, 200ms, 20'000ms}, int64_t retry = 100,
               int32_t wait = 25)
      : report(std::move(lines)) {
    client = std::make_shared<LumedaClient>(server, std::string("tok"));
    handler = std::make_shared<CommandHandler>(
        std::make_shared<const CommandPolicy>(CommandRules({}, {}, {"forbidden"})),
        CommandRunner(std::string("sh"), dir.path()), approver, report, [] { return "auto"; },
        [](const std::string&) -> std::string { throw std::runtime_error("not kept"); });
    loop = std::make_unique<DeviceLoop>(client, handler, report, wait, retry, timing);
  }
  ~Rig() { loop.reset(); }
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

TEST(DeviceLoop, RunsAJobAndPostsTheResultObject) {
  FakeServer server;
  TerminalDoor door(server);
  Rig rig(server.url());
  rig.loop->start();
  ASSERT_TRUE(door.waitForPolls(1, 10s));
  EXPECT_TRUE(eventually([&] { return rig.loop->connected(); }));

  std::string id = door.run(FakeJson{{"command", "echo hi"}});
  auto posted = door.waitForAnswer(id, 20s);
  ASSERT_TRUE(posted);
  ASSERT_TRUE(posted->body.is_object());
  ASSERT_EQ(posted->body.size(), 1u) << posted->body.dump();
  const FakeJson& result = posted->body["result"];
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_EQ(result["stdout"], "hi\n");
  EXPECT_EQ(result["stderr"], "");
  EXPECT_EQ(result["truncated"], false);
  EXPECT_TRUE(result["seconds"].is_number());
  EXPECT_EQ(result["approval"], "auto");
  EXPECT_FALSE(result.contains("timedOut"));
  EXPECT_EQ(posted->request.first("Content-Type").value_or(""), "application/json");
  EXPECT_EQ(posted->request.first("Authorization").value_or(""), "Bearer tok");
  EXPECT_EQ(rig.report->starting("ran: "), std::vector<std::string>{"ran: echo hi (auto)"});

  // The poll as the door sees it: the hold asked for, who asks, and the
  // same instance id as the header of every request.
  std::vector<TerminalDoor::Poll> polls = door.polls();
  ASSERT_FALSE(polls.empty());
  const TerminalDoor::Poll& poll = polls.front();
  EXPECT_EQ(poll.wait, "25");
  EXPECT_EQ(poll.client, "Shell");
  EXPECT_FALSE(poll.version.empty());
  EXPECT_EQ(poll.instance, poll.request.first("X-Lumeda-Shell").value_or("?"));
  EXPECT_EQ(poll.request.query.find("wait=25&client=Shell&version="), 0u) << poll.request.query;
  EXPECT_EQ(poll.request.first("Authorization").value_or(""), "Bearer tok");
}

TEST(DeviceLoop, JobsThatCannotBeRunAreAnsweredWithAnError) {
  FakeServer server;
  TerminalDoor door(server);
  Rig rig(server.url());
  rig.loop->start();

  struct Case {
    FakeJson job;
    std::string id;
    std::string error;
  };
  std::vector<Case> cases;
  auto add = [&](FakeJson job, std::string id, std::string error) {
    cases.push_back({std::move(job), std::move(id), std::move(error)});
  };
  add(FakeJson{{"id", "j1"}, {"action", "delete"}, {"arguments", {{"command", "echo no"}}}}, "j1",
      "Lumeda Shell does not know the action \"delete\".");
  add(FakeJson{{"id", "j2"}, {"arguments", {{"command", "echo no"}}}}, "j2",
      "Lumeda Shell does not know the action \"null\".");
  add(FakeJson{{"id", "j3"}, {"action", "run"}}, "j3", "No command was given.");
  add(FakeJson{{"id", "j4"}, {"action", "run"}, {"arguments", {{"command", "rm forbidden"}}}}, "j4",
      "Your rules forbid this command.");
  add(FakeJson{{"id", "j5"}, {"action", "run"}, {"arguments", {{"command", "echo x"}, {"cwd", "nowhere"}}}},
      "j5", "It could not be started: There is no directory " + (rig.dir / "nowhere").string() +
                " on this computer.");
  // A number as the id is used as its text; a blank in an id travels form-encoded.
  add(FakeJson{{"id", 77}, {"action", "RUN"}}, "77", "Lumeda Shell does not know the action \"RUN\".");
  add(FakeJson{{"id", "job 8/9"}, {"action", "x"}}, "job 8/9",
      "Lumeda Shell does not know the action \"x\".");
  for (const Case& c : cases) door.push(c.job);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    auto posted = door.waitForAnswer(c.id, 20s);
    ASSERT_TRUE(posted);
    EXPECT_EQ(posted->body, (FakeJson{{"error", c.error}}));
  }
  // Only "run" reaches the handler.
  EXPECT_TRUE(rig.report->starting("ran: echo no").empty());
  auto encoded = door.waitForAnswer("job 8/9", 1s);
  ASSERT_TRUE(encoded);
  EXPECT_EQ(encoded->request.path, "/api/terminal/answers/job+8/9");
}

TEST(DeviceLoop, DropsJobsWithoutIdAndBodiesThatAreNotJson) {
  FakeServer server;
  TerminalDoor door(server);
  Rig rig(server.url());
  door.push(FakeJson{{"action", "run"}, {"arguments", {{"command", "touch dropped"}}}});
  rig.loop->start();
  ASSERT_TRUE(door.waitForPolls(2, 10s));

  // A body that is not JSON: the loop drops it and keeps polling.
  door.holdAtMost(0ms);
  server.knobs("GET", "/api/terminal/next", fake::Knobs(200, std::string("{not json"), 50ms));
  size_t before = door.polls().size();
  ASSERT_TRUE(door.waitForPolls(before + 3, 10s));
  server.clearKnobs();
  door.holdAtMost(std::nullopt);

  std::string id = door.run(FakeJson{{"command", "echo still here"}});
  auto posted = door.waitForAnswer(id, 20s);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body["result"]["stdout"], "still here\n");
  EXPECT_EQ(door.answers().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(rig.dir / "dropped"));
  EXPECT_TRUE(rig.report->starting("error: ").empty());
}

TEST(DeviceLoop, TakesOnlyJobsForItsOwnInstance) {
  FakeServer server;
  TerminalDoor door(server);
  Rig rig(server.url());
  std::string elsewhere = door.run(FakeJson{{"command", "echo elsewhere"}}, "another-instance");
  std::string mine = door.run(FakeJson{{"command", "echo mine"}}, LumedaClient::INSTANCE());
  rig.loop->start();
  ASSERT_TRUE(door.waitForAnswer(mine, 20s));
  EXPECT_FALSE(door.waitForAnswer(elsewhere, 300ms));
}

TEST(DeviceLoop, JobsRunAtTheSameTimeAsThePollAndEachOther) {
  FakeServer server;
  TerminalDoor door(server);
  Rig rig(server.url());
  rig.loop->start();
  std::string slow = door.run(FakeJson{{"command", "sleep 2; echo slow"}});
  std::string quick = door.run(FakeJson{{"command", "echo quick"}});
  ASSERT_TRUE(door.waitForAnswer(quick, 20s));
  // The quick one was answered while the slow one still ran.
  EXPECT_FALSE(door.waitForAnswer(slow, 0ms));
  EXPECT_TRUE(door.waitForAnswer(slow, 20s));
}

TEST(DeviceLoop, RefusedSignInIsReportedAtEveryPoll) {
  FakeServer server;
  TerminalDoor door(server);
  door.refuse(401);
  Rig rig(server.url());
  rig.loop->start();
  ASSERT_TRUE(door.waitForPolls(3, 10s));
  ASSERT_TRUE(eventually([&] { return rig.report->all().size() >= 3; }));
  for (const std::string& line : rig.report->all())
    EXPECT_EQ(line, "error: Local commands stopped: the server says this sign-in is not good "
                    "(/api/terminal 401).");
  EXPECT_TRUE(eventually([&] { return !rig.loop->connected(); }));
}

TEST(DeviceLoop, MissingDoorIsNoticedOnceAndPolledQuietly) {
  FakeServer server;
  TerminalDoor door(server);
  door.refuse(404);
  Rig rig(server.url());
  rig.loop->start();
  ASSERT_TRUE(door.waitForPolls(4, 10s));
  // Closed while it pauses; each new poll shows it open again while it waits.
  EXPECT_TRUE(eventually([&] { return !rig.loop->connected(); }));
  rig.loop->stop();
  EXPECT_EQ(rig.report->all(),
            std::vector<std::string>{"notice: This server has no terminal door (/api/terminal), so "
                                     "its agents cannot run commands here."});
}

TEST(DeviceLoop, OtherStatusesAreRetriedSilently) {
  FakeServer server;
  TerminalDoor door(server);
  door.refuse(503);
  Rig rig(server.url());
  rig.loop->start();
  ASSERT_TRUE(door.waitForPolls(3, 10s));
  EXPECT_TRUE(eventually([&] { return !rig.loop->connected(); }));
  EXPECT_TRUE(rig.report->all().empty());

  // Back to work: the next poll is held open and the door shows as connected.
  door.refuse(std::nullopt);
  EXPECT_TRUE(eventually([&] { return door.held() == 1 && rig.loop->connected(); }));
  EXPECT_TRUE(rig.report->all().empty());
}

TEST(DeviceLoop, EmptyAnswersArePolledAgainAtOnce) {
  FakeServer server;
  TerminalDoor door(server);
  door.holdAtMost(100ms);
  Rig rig(server.url());
  rig.loop->start();
  ASSERT_TRUE(door.waitForPolls(5, 10s));
  EXPECT_TRUE(rig.loop->connected());
  EXPECT_TRUE(rig.report->all().empty());
}

TEST(DeviceLoop, FailureStreakIsReportedLateOnceAndRecoveryIsNoticed) {
  int port;
  {
    FakeServer gone;
    port = gone.port();
  }
  std::string url = "http://127.0.0.1:" + std::to_string(port);
  auto report = std::make_shared<Lines>();
  Rig rig(url, report, DeviceLoop::Timing{2'000ms, 200ms, 600ms}, 100);
  auto started = std::chrono::steady_clock::now();
  rig.loop->start();

  ASSERT_TRUE(report->waitFor("error: ", 10s));
  auto reportedAfter = std::chrono::steady_clock::now() - started;
  EXPECT_GE(reportedAfter, 600ms);
  std::vector<std::string> errors = report->starting("error: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("error: Local commands: Could not reach " + url + ": "))
      << errors[0];
  EXPECT_TRUE(errors[0].ends_with(". Trying again.")) << errors[0];
  EXPECT_FALSE(rig.loop->connected());
  // Still once, however long the streak lasts.
  std::this_thread::sleep_for(800ms);
  EXPECT_EQ(report->starting("error: ").size(), 1u);

  FakeServer back(FakeServer::Options{false, port, 16});
  TerminalDoor door(back);
  // The recovery is noticed when the first reply arrives: answer at once.
  door.holdAtMost(50ms);
  ASSERT_TRUE(report->waitFor("notice: ", 10s));
  // The door's routes come a moment after the listener, so a first poll may
  // meet a 404; the recovery is noticed first and once either way.
  std::vector<std::string> notices = report->starting("notice: ");
  EXPECT_EQ(notices.front(), "notice: Local commands: the server answers again.");
  EXPECT_EQ(std::count(notices.begin(), notices.end(), notices.front()), 1);
  EXPECT_TRUE(eventually([&] { return rig.loop->connected(); }));
  rig.loop.reset();
}

TEST(DeviceLoop, PollHeldPastItsTimeOutIsGivenUp) {
  FakeServer server;
  TerminalDoor door(server);
  // The server holds the poll far longer than the one second asked for.
  door.holdAtMost(0ms);
  server.knobs("GET", "/api/terminal/next", fake::Knobs(std::nullopt, std::nullopt, 30s));
  auto report = std::make_shared<Lines>();
  Rig rig(server.url(), report, DeviceLoop::Timing{500ms, 200ms, 0ms}, 100, 1);
  auto started = std::chrono::steady_clock::now();
  rig.loop->start();
  ASSERT_TRUE(report->waitFor("error: ", 20s));
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
  std::vector<std::string> errors = report->starting("error: ");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("error: Local commands: Could not reach " + server.url() + ": "))
      << errors[0];
  EXPECT_FALSE(rig.loop->connected());
  rig.loop.reset();
}

TEST(DeviceLoop, AnswerTheAgentNoLongerWaitsForIsNoticed) {
  FakeServer server;
  TerminalDoor door(server);
  door.answerStatus(410);
  Rig rig(server.url());
  rig.loop->start();
  std::string id = door.run(FakeJson{{"command", "true"}});
  ASSERT_TRUE(door.waitForAnswer(id, 20s));
  ASSERT_TRUE(rig.report->waitFor("notice: ", 10s));
  EXPECT_EQ(rig.report->starting("notice: "),
            std::vector<std::string>{"notice: The agent had stopped waiting for that answer."});
}

TEST(DeviceLoop, AnswerThatCannotBeSentIsReported) {
  auto server = std::make_unique<FakeServer>();
  auto door = std::make_unique<TerminalDoor>(*server);
  std::string url = server->url();
  Rig rig(url);
  rig.loop->start();
  std::string id = door->run(FakeJson{{"command", "sleep 1; echo late"}});
  // Wait until the job has been taken, then take the server away.
  ASSERT_TRUE(eventually([&] { return door->polls().size() >= 2; }));
  door.reset();
  server.reset();
  ASSERT_TRUE(rig.report->waitFor("error: Could not send", 20s));
  std::vector<std::string> errors = rig.report->starting("error: Could not send");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_TRUE(errors[0].starts_with("error: Could not send the command's answer: Could not reach " +
                                    url + ": "))
      << errors[0];
}

TEST(DeviceLoop, StopEndsAHeldPollAtOnce) {
  FakeServer server;
  TerminalDoor door(server);
  Rig rig(server.url(), std::make_shared<Lines>(), DeviceLoop::Timing{}, 5000, 25);
  rig.loop->start();
  ASSERT_TRUE(eventually([&] { return door.held() == 1; }));

  auto before = std::chrono::steady_clock::now();
  rig.loop->stop();
  auto stopReturned = std::chrono::steady_clock::now() - before;
  rig.loop.reset();  // joins the poll thread
  auto joined = std::chrono::steady_clock::now() - before;
  EXPECT_LT(stopReturned, 1s);
  EXPECT_LT(joined, 5s) << "the 25 s poll was waited out";
  EXPECT_TRUE(rig.report->all().empty());
}

TEST(DeviceLoop, StartsOnePollThreadAndStopBeforeStartDoesNothing) {
  FakeServer server;
  TerminalDoor door(server);
  Rig rig(server.url());
  rig.loop->stop();
  rig.loop->start();
  rig.loop->start();
  ASSERT_TRUE(eventually([&] { return door.held() >= 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(door.held(), 1u);
  EXPECT_EQ(door.polls().size(), 1u);
}

// A report that fails stands in for any fault inside the loop.
class FailingNotice : public Lines {
 public:
  // Its message is already a sentence: the report must not end in "..".
  void notice(const std::string&) override { throw std::logic_error("report broke."); }
};

TEST(DeviceLoop, UnexpectedFailureIsReportedOnceAndShowsTheDoorClosed) {
  FakeServer server;
  TerminalDoor door(server);
  Rig rig(server.url(), std::make_shared<FailingNotice>());
  rig.loop->start();
  ASSERT_TRUE(eventually([&] { return door.held() == 1 && rig.loop->connected(); }));
  door.refuse(404);
  // End the held poll so that the next one meets the refusal.
  std::string id = door.run(FakeJson{{"command", "true"}});
  ASSERT_TRUE(door.waitForAnswer(id, 20s));
  ASSERT_TRUE(rig.report->waitFor("error: ", 10s));
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(rig.report->starting("error: "),
            std::vector<std::string>{
                "error: Local commands stopped after an unexpected failure: report broke."});
  EXPECT_FALSE(rig.loop->connected());
  size_t polls = door.polls().size();
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(door.polls().size(), polls);
}


// The Shell ended (by a signal) while a job handed out by the door had not
// started its command yet: held before the runner lets it in, it is refused
// and answered as not started; held once listed, it starts, is killed at once
// and answered as ended while it ran. Either way nothing is left running, the
// poll is stopped first and the ending takes well under 2 s.
TEST(DeviceLoop, EndingWhileAJobIsBeingHandedOverLeavesNothingRunning) {
  struct Case {
    CommandRunner::Stage stage;
    std::string answer;
    std::string member;
  };
  const std::vector<Case> cases = {
      {CommandRunner::Stage::ADMIT, "Lumeda Shell was ending, so the command was not started.",
       "error"},
      {CommandRunner::Stage::START, "[Lumeda Shell was ended while it ran: the command and "
                                    "everything it started were killed.]",
       "result"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.member);
    FakeServer server;
    TerminalDoor door(server);
    Rig rig(server.url());
    const std::string length = "3012." + std::to_string(::getpid());

    std::mutex lock;
    std::condition_variable changed;
    bool held = false;
    bool released = false;
    CommandRunner::holdBeforeStart([&](CommandRunner::Stage stage) {
      if (stage != c.stage) return;
      std::unique_lock guard(lock);
      held = true;
      changed.notify_all();
      changed.wait_for(guard, 20s, [&] { return released; });
    });

    rig.loop->start();
    ASSERT_TRUE(door.waitForPolls(1, 10s));
    std::string id = door.run(FakeJson{{"command", "sleep " + length}, {"timeoutSeconds", 600}});
    {
      std::unique_lock guard(lock);
      ASSERT_TRUE(changed.wait_for(guard, 20s, [&] { return held; }));
    }
    ASSERT_TRUE(eventually([&] { return door.held() == 1; }));

    auto began = std::chrono::steady_clock::now();
    std::thread ending([] { DeviceLoop::endJobs(1s); });
    ASSERT_TRUE(eventually([] { return CommandRunner::ending(); }));
    // The poll was stopped before the kill pass: no poll follows, and a job
    // queued now is never run here.
    const size_t polls = door.polls().size();
    std::string late = door.run(FakeJson{{"command", "sleep " + length}});
    {
      std::lock_guard guard(lock);
      released = true;
      changed.notify_all();
    }
    ending.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);

    auto posted = door.waitForAnswer(id, 10s);
    ASSERT_TRUE(posted);
    ASSERT_TRUE(posted->body.contains(c.member)) << posted->body.dump();
    EXPECT_NE(posted->body.dump().find(c.answer), std::string::npos) << posted->body.dump();
    EXPECT_FALSE(door.waitForAnswer(late, 300ms));
    EXPECT_EQ(door.polls().size(), polls);
    EXPECT_TRUE(eventually([&] { return test::processesRunning({"sleep", length}).empty(); }, 5s));

    CommandRunner::holdBeforeStart(nullptr);
    CommandRunner::startAgain();
  }
}

}  // namespace
}  // namespace lumeda
