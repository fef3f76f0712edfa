#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Json.h"
#include "config/CommandRules.h"
#include "localcmd/CommandHandler.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

// Records every report call; safe for the command threads that call it.
class RecordingReport : public DeviceReport {
 public:
  struct Call {
    std::string kind;
    std::string text;
    RunRequest request;
    RunResult result;
  };
  void error(const std::string& text) override { add({"error", text, {}, {}}); }
  void notice(const std::string& text) override { add({"notice", text, {}, {}}); }
  void ran(const RunRequest& r, const RunResult& result, const std::string& approval) override {
    add({"ran", approval, r, result});
  }
  void refused(const RunRequest& r, const std::string& why) override { add({"refused", why, r, {}}); }
  void running(const RunRequest& r, const std::string& approval) override {
    add({"running", approval, r, {}});
  }
  std::vector<Call> calls() {
    std::lock_guard g(lock_);
    return calls_;
  }
  std::vector<std::string> kinds() {
    std::vector<std::string> out;
    for (const Call& c : calls()) out.push_back(c.kind);
    return out;
  }

 private:
  void add(Call c) {
    std::lock_guard g(lock_);
    calls_.push_back(std::move(c));
  }
  std::mutex lock_;
  std::vector<Call> calls_;
};

class ScriptedApprover : public Approver {
 public:
  explicit ScriptedApprover(Approval answer) : answer_(std::move(answer)) {}
  Approval ask(const RunRequest& request, const Decision& decision) override {
    ++asked;
    lastRequest = request;
    lastDecision = decision;
    return answer_;
  }
  std::atomic<int> asked{0};
  RunRequest lastRequest;
  Decision lastDecision;

 private:
  Approval answer_;
};

struct Fixture {
  test::TempDir dir;
  std::shared_ptr<RecordingReport> report = std::make_shared<RecordingReport>();
  std::shared_ptr<ScriptedApprover> approver;
  std::string mode = "auto";
  std::vector<std::string> kept;
  bool keepFails = false;
  CommandHandler handler;

  explicit Fixture(Approval answer, CommandRules rules = CommandRules({}, {}, {}))
      : approver(std::make_shared<ScriptedApprover>(std::move(answer))),
        handler(std::make_shared<const CommandPolicy>(rules),
                CommandRunner(std::string("sh"), dir.path()), approver, report,
                [this] { return mode; },
                [this](const std::string& pattern) -> std::string {
                  if (keepFails) throw std::runtime_error("disk full");
                  kept.push_back(pattern);
                  return "/cfg/lumeda-shell.json";
                }) {}
};

JsonNode args(std::string_view json) { return Json::parse(json); }

std::vector<std::string> keysOf(const JsonNode& node) {
  std::vector<std::string> keys;
  for (auto it = node.begin(); it != node.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(CommandHandler, NoCommandGivesAFailureAndNoReport) {
  Fixture f(Approval::once());
  for (std::string_view json : {R"({})", R"({"command": null})", R"({"command": "  \n "})",
                                R"({"command": ""})"}) {
    SCOPED_TRACE(json);
    Answer answer = f.handler.run(args(json));
    ASSERT_NE(answer.asFailed(), nullptr);
    EXPECT_EQ(answer.asFailed()->error, "No command was given.");
  }
  EXPECT_TRUE(f.report->calls().empty());
  EXPECT_EQ(f.approver->asked.load(), 0);
}

TEST(CommandHandler, ReadsTheArguments) {
  struct Case {
    std::string json;
    RunRequest expected;
  };
  const Case cases[] = {
      {R"({"command": 42})", {"42", std::nullopt, std::nullopt, false, std::nullopt}},
      {R"({"command": "true", "timeoutSeconds": 60.9})", {"true", std::nullopt, 60, false, std::nullopt}},
      {R"({"command": "true", "timeoutSeconds": "60"})",
       {"true", std::nullopt, std::nullopt, false, std::nullopt}},
      // Only the low 32 bits are kept.
      {R"({"command": "true", "timeoutSeconds": 4294967297})", {"true", std::nullopt, 1, false, std::nullopt}},
      {R"({"command": "true", "dangerous": "yes"})", {"true", std::nullopt, std::nullopt, false, std::nullopt}},
      {R"({"command": "true", "cwd": ".", "reason": "look", "dangerous": false})",
       {"true", ".", std::nullopt, false, "look"}},
      {R"({"command": "true", "cwd": 7, "reason": null})", {"true", "7", std::nullopt, false, std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    Fixture f(Approval::once());
    if (c.expected.cwd == "7") fs::create_directories(f.dir / "7");
    Answer answer = f.handler.run(args(c.json));
    ASSERT_NE(answer.asDone(), nullptr);
    std::vector<RecordingReport::Call> calls = f.report->calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, "running");
    EXPECT_EQ(calls[0].request, c.expected);
    EXPECT_EQ(calls[1].request, c.expected);
  }
}

TEST(CommandHandler, ResultObjectMembersInOrder) {
  Fixture f(Approval::once());
  Answer answer = f.handler.run(args(R"({"command": "printf hi; printf oops >&2; exit 4"})"));
  ASSERT_NE(answer.asDone(), nullptr);
  const JsonNode& result = answer.asDone()->result;
  EXPECT_EQ(keysOf(result),
            (std::vector<std::string>{"exitCode", "stdout", "stderr", "truncated", "seconds", "approval"}));
  EXPECT_EQ(result["exitCode"], 4);
  EXPECT_EQ(result["stdout"], "hi");
  EXPECT_EQ(result["stderr"], "oops");
  EXPECT_EQ(result["truncated"], false);
  EXPECT_TRUE(result["seconds"].is_number_float());
  EXPECT_EQ(result["approval"], "auto");
  EXPECT_EQ(f.report->kinds(), (std::vector<std::string>{"running", "ran"}));
  EXPECT_EQ(f.report->calls()[0].text, "auto");
}

TEST(CommandHandler, TimedOutResultCarriesTimedOutLast) {
  Fixture f(Approval::once());
  Answer answer = f.handler.run(args(R"({"command": "sleep 10", "timeoutSeconds": 1})"));
  ASSERT_NE(answer.asDone(), nullptr);
  const JsonNode& result = answer.asDone()->result;
  EXPECT_EQ(keysOf(result), (std::vector<std::string>{"exitCode", "stdout", "stderr", "truncated",
                                                       "seconds", "approval", "timedOut"}));
  EXPECT_EQ(result["timedOut"], true);
  EXPECT_EQ(f.report->kinds(), (std::vector<std::string>{"running", "ran"}));
  EXPECT_TRUE(f.report->calls()[1].result.timedOut);
}

TEST(CommandHandler, DeniedCommandNeverReachesApproverOrRunner) {
  Fixture f(Approval::once(), CommandRules({"touch"}, {}, {"\\btouch\\b"}));
  Answer answer = f.handler.run(args(R"({"command": "touch marker"})"));
  ASSERT_NE(answer.asFailed(), nullptr);
  EXPECT_EQ(answer.asFailed()->error, "Your rules forbid this command.");
  EXPECT_EQ(f.approver->asked.load(), 0);
  EXPECT_FALSE(fs::exists(f.dir / "marker"));
  std::vector<RecordingReport::Call> calls = f.report->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "refused");
  EXPECT_EQ(calls[0].text, "Your rules forbid this command.");
}

TEST(CommandHandler, AnswersToTheApprovalQuestion) {
  struct Case {
    std::string name;
    Approval answer;
    bool keepFails;
    std::vector<std::string> kinds;
    std::string firstText;
    bool runs;
  };
  const Case cases[] = {
      {"declined", Approval::declined(), false, {"refused"}, "The person declined to run it.", false},
      {"once", Approval::once(), false, {"running", "ran"}, "person", true},
      {"pattern kept", Approval::pattern("^touch\\b"), false, {"notice", "running", "ran"},
       "Allow rule ^touch\\b kept in /cfg/lumeda-shell.json.", true},
      {"pattern not kept", Approval::pattern("^touch\\b"), true, {"error", "running", "ran"},
       "Could not keep the allow rule: disk full", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f(c.answer);
    f.mode = "plan";
    f.keepFails = c.keepFails;
    Answer answer = f.handler.run(args(R"({"command": "touch marker", "reason": "why not"})"));
    EXPECT_EQ(f.approver->asked.load(), 1);
    EXPECT_EQ(f.approver->lastRequest.reason, "why not");
    EXPECT_EQ(f.approver->lastDecision.why, "Every command is asked about in plan mode.");
    EXPECT_EQ(f.report->kinds(), c.kinds);
    EXPECT_EQ(f.report->calls()[0].text, c.firstText);
    EXPECT_EQ(fs::exists(f.dir / "marker"), c.runs);
    if (c.runs) {
      ASSERT_NE(answer.asDone(), nullptr);
      EXPECT_EQ(answer.asDone()->result["approval"], "person");
    } else {
      ASSERT_NE(answer.asFailed(), nullptr);
      EXPECT_EQ(answer.asFailed()->error, "The person declined to run it.");
    }
    if (c.answer.asPattern() && !c.keepFails) {
      EXPECT_EQ(f.kept, std::vector<std::string>{"^touch\\b"});
    }
  }
}

// A report whose notice fails, as a broken front end's might.
class NoticeFails : public RecordingReport {
 public:
  void notice(const std::string&) override { throw std::runtime_error("screen gone"); }
};

TEST(CommandHandler, AFailingNoticeIsNotReportedAsARuleNotKept) {
  test::TempDir dir;
  auto report = std::make_shared<NoticeFails>();
  auto approver = std::make_shared<ScriptedApprover>(Approval::pattern("^touch\\b"));
  std::vector<std::string> kept;
  CommandHandler handler(std::make_shared<const CommandPolicy>(CommandRules({}, {}, {})),
                         CommandRunner(std::string("sh"), dir.path()), approver, report,
                         [] { return std::string("ask"); },
                         [&](const std::string& pattern) {
                           kept.push_back(pattern);
                           return std::string("/cfg/lumeda-shell.json");
                         });
  // The report's failure leaves the handler; the door turns it into an error answer.
  EXPECT_THROW(handler.run(args(R"({"command": "touch marker"})")), std::runtime_error);
  EXPECT_EQ(kept, std::vector<std::string>{"^touch\\b"});
  EXPECT_TRUE(report->calls().empty());
  EXPECT_FALSE(fs::exists(dir / "marker"));
}

// Fails the first question, answers the later ones.
class FailsOnceApprover : public Approver {
 public:
  Approval ask(const RunRequest&, const Decision&) override {
    if (++asked == 1) throw std::runtime_error("terminal lost");
    return Approval::once();
  }
  std::atomic<int> asked{0};
};

TEST(CommandHandler, AFailedQuestionReleasesTheLock) {
  test::TempDir dir;
  auto report = std::make_shared<RecordingReport>();
  auto approver = std::make_shared<FailsOnceApprover>();
  CommandHandler handler(std::make_shared<const CommandPolicy>(CommandRules({}, {}, {})),
                         CommandRunner(std::string("sh"), dir.path()), approver, report,
                         [] { return std::string("ask"); }, [](const std::string&) { return std::string(); });
  EXPECT_THROW(handler.run(args(R"({"command": "true"})")), std::runtime_error);
  // A lock left held would block this second question for good.
  auto second = std::async(std::launch::async, [&] { return handler.run(args(R"({"command": "echo asked"})")); });
  ASSERT_EQ(second.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  Answer answer = second.get();
  ASSERT_NE(answer.asDone(), nullptr);
  EXPECT_EQ(answer.asDone()->result["stdout"], "asked\n");
  EXPECT_EQ(approver->asked.load(), 2);
}

TEST(CommandHandler, MissingDirectoryIsReportedAndAnswered) {
  Fixture f(Approval::once());
  Answer answer = f.handler.run(args(R"({"command": "true", "cwd": "gone"})"));
  std::string sentence = "There is no directory " + (f.dir / "gone").string() + " on this computer.";
  ASSERT_NE(answer.asFailed(), nullptr);
  EXPECT_EQ(answer.asFailed()->error, "It could not be started: " + sentence);
  EXPECT_EQ(f.report->kinds(), (std::vector<std::string>{"running", "error"}));
  EXPECT_EQ(f.report->calls()[1].text, "Could not run it: " + sentence);
}

TEST(CommandHandler, ModeIsReadForEachCommandAndPolicyCanBeReplaced) {
  Fixture f(Approval::once());
  f.handler.run(args(R"({"command": "true"})"));
  EXPECT_EQ(f.approver->asked.load(), 0);
  f.mode = "ask";
  f.handler.run(args(R"({"command": "true"})"));
  EXPECT_EQ(f.approver->asked.load(), 1);
  f.mode = "auto";
  f.handler.policy(std::make_shared<const CommandPolicy>(CommandRules({}, {}, {"true"})));
  Answer answer = f.handler.run(args(R"({"command": "true"})"));
  ASSERT_NE(answer.asFailed(), nullptr);
  EXPECT_EQ(f.approver->asked.load(), 1);
}

// Holds the first question open until the test lets it go.
class GateApprover : public Approver {
 public:
  Approval ask(const RunRequest&, const Decision&) override {
    int now = ++inside;
    int seen = most.load();
    while (now > seen && !most.compare_exchange_weak(seen, now)) {
    }
    {
      std::unique_lock l(lock);
      ++entered;
      changed.notify_all();
      changed.wait_for(l, std::chrono::seconds(10), [&] { return open; });
    }
    --inside;
    return Approval::once();
  }
  std::mutex lock;
  std::condition_variable changed;
  bool open = false;
  int entered = 0;
  std::atomic<int> inside{0}, most{0};
};

TEST(CommandHandler, OneApprovalQuestionAtATime) {
  test::TempDir dir;
  auto report = std::make_shared<RecordingReport>();
  auto approver = std::make_shared<GateApprover>();
  CommandHandler handler(std::make_shared<const CommandPolicy>(CommandRules({}, {}, {})),
                         CommandRunner(std::string("sh"), dir.path()), approver, report,
                         [] { return std::string("ask"); }, [](const std::string&) { return std::string(); });
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&] { handler.run(args(R"({"command": "true"})")); });
  {
    std::unique_lock l(approver->lock);
    approver->changed.wait_for(l, std::chrono::seconds(10), [&] { return approver->entered >= 1; });
    // Give a second question every chance to appear while the first is open.
    approver->changed.wait_for(l, std::chrono::milliseconds(300), [&] { return approver->entered >= 2; });
    EXPECT_EQ(approver->entered, 1);
    approver->open = true;
    approver->changed.notify_all();
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(approver->entered, 2);
  EXPECT_EQ(approver->most.load(), 1);
  EXPECT_EQ(report->kinds().size(), 4u);
}

TEST(CommandHandler, CommandsRunWhileAnotherWaitsForApproval) {
  test::TempDir dir;
  auto report = std::make_shared<RecordingReport>();
  auto approver = std::make_shared<GateApprover>();
  CommandHandler handler(std::make_shared<const CommandPolicy>(CommandRules({}, {"^ask"}, {})),
                         CommandRunner(std::string("sh"), dir.path()), approver, report,
                         [] { return std::string("auto"); }, [](const std::string&) { return std::string(); });
  std::thread waiting([&] { handler.run(args(R"({"command": "ask-me; true"})")); });
  {
    std::unique_lock l(approver->lock);
    approver->changed.wait_for(l, std::chrono::seconds(10), [&] { return approver->entered >= 1; });
  }
  Answer answer = handler.run(args(R"({"command": "echo free"})"));
  ASSERT_NE(answer.asDone(), nullptr);
  EXPECT_EQ(answer.asDone()->result["stdout"], "free\n");
  {
    std::lock_guard l(approver->lock);
    approver->open = true;
  }
  approver->changed.notify_all();
  waiting.join();
}

// Command threads may still run when the front end lets go of its approver
// and report: the handler keeps them for as long as it lives.
TEST(CommandHandler, KeepsItsApproverAndReportAlive) {
  test::TempDir dir;
  auto report = std::make_shared<RecordingReport>();
  auto approver = std::make_shared<ScriptedApprover>(Approval::once());
  std::weak_ptr<RecordingReport> reportSeen = report;
  std::weak_ptr<ScriptedApprover> approverSeen = approver;
  auto handler = std::make_shared<CommandHandler>(
      std::make_shared<const CommandPolicy>(CommandRules({}, {}, {})),
      CommandRunner(std::string("sh"), dir.path()), approver, report,
      [] { return std::string("ask"); }, [](const std::string&) { return std::string(); });
  approver.reset();
  report.reset();
  std::vector<std::string> kinds;
  std::thread late([handler, reportSeen, &kinds] {
    handler->run(args(R"({"command": "echo late"})"));
    if (auto seen = reportSeen.lock()) kinds = seen->kinds();
  });
  handler.reset();
  late.join();
  EXPECT_EQ(kinds, (std::vector<std::string>{"running", "ran"}));
  // The thread's copy was the last owner; both went with it.
  EXPECT_TRUE(reportSeen.expired());
  EXPECT_TRUE(approverSeen.expired());
}

}  // namespace
}  // namespace lumeda
