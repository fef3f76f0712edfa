// Print mode with the real client, conversation, renderer and local-command
// pieces against the fake server: the answer on standard output, everything
// else on standard error, exit codes, approvals read from standard input.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <streambuf>
#include <thread>
#include <vector>

#include "base/LumedaException.h"
#include "cli/PrintMode.h"
#include "config/ConfigStore.h"
#include "client/LumedaClient.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/LiveFeed.h"
#include "fakeserver/TerminalDoor.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;
using fake::EventScript;
using FakeJson = fake::Json;

std::string frame(std::string_view event, const FakeJson& data) {
  return EventScript::frame(event, data.dump());
}

const std::string HELLO = frame("chunk", {{"text", "Hello **there**."}}) +
                          frame("answered", FakeJson::object()) +
                          frame("done", {{"inputTokens", 12000},
                                         {"outputTokens", 1500},
                                         {"cachedInputTokens", 10000},
                                         {"cost", 0.03}});

class PrintModeRun : public ::testing::Test {
 protected:
  fake::FakeServer server_;
  fake::ApiScenario api_{server_};
  fake::TerminalDoor door_{server_};
  test::TempDir dir_;
  std::shared_ptr<ConfigStore> store_ = std::make_shared<ConfigStore>(dir_ / "lumeda-shell.json");
  std::ostringstream out_, err_;
  std::istringstream in_;

  Config config(const std::function<void(Config&)>& change = {}) {
    Config c;
    c.server = server_.url();
    c.token = "tok";
    c.commands = CommandRules({}, {}, {});
    if (change) change(c);
    store_->save(c);
    return c;
  }

  int run(const Config& c, const std::string& input = "",
          std::optional<std::string> mode = std::nullopt,
          std::optional<std::string> workspace = std::nullopt) {
    in_.str(input);
    auto client = std::make_shared<LumedaClient>(*c.server, c.token);
    auto theme = std::make_shared<const Theme>(Theme::Overrides{}, ColourDepth::NONE);
    PrintMode printMode(store_, c, client, in_, out_, err_, theme);
    return printMode.run("hello", workspace, std::nullopt, mode);
  }

  std::vector<std::string> errLines() const {
    std::vector<std::string> out;
    std::istringstream in(err_.str());
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
};

TEST_F(PrintModeRun, AnswerAloneOnStandardOutputAndUsageOnStandardError) {
  api_.turn(EventScript(frame("thinking", {{"text", "Secret plans."}}) +
                        frame("thought", {{"text", ""}, {"millis", 900}}) + HELLO));
  EXPECT_EQ(run(config()), 0);
  EXPECT_EQ(out_.str(), "Hello there.\n");
  EXPECT_EQ(out_.str().find('\x1b'), std::string::npos);
  // The agent of the latest chat in the demo world is Coder.
  EXPECT_EQ(errLines(), std::vector<std::string>{
                            "Home · Coder · auto · ↑12k ↓1.5k (10k cached) · $0.03"});
  // The message went to the chat's stream.
  auto posts = server_.requests();
  bool sent = false;
  for (const auto& r : posts)
    if (r.path.ends_with("/stream") && r.json().value("text", "") == "hello") sent = true;
  EXPECT_TRUE(sent);
}

TEST_F(PrintModeRun, ThinkingIsShownOnlyWhenExpanded) {
  api_.turn(EventScript(frame("thinking", {{"text", "Secret plans."}}) +
                        frame("thought", {{"text", ""}, {"millis", 900}}) + HELLO));
  EXPECT_EQ(run(config([](Config& c) { c.thinking = "collapsed"; })), 0);
  // Not even the one-line folded thought.
  EXPECT_EQ(out_.str(), "Hello there.\n");
  out_.str("");
  EXPECT_EQ(run(config([](Config& c) { c.thinking = "expanded"; })), 0);
  EXPECT_NE(out_.str().find("Secret plans."), std::string::npos) << out_.str();
}

TEST_F(PrintModeRun, ErrorEventEndsWithCodeOneEvenWhenAnswered) {
  api_.turn(EventScript(frame("chunk", {{"text", "Partly"}}) +
                        frame("error", {{"reason", "The model fell over."}}) + HELLO));
  EXPECT_EQ(run(config()), 1);
  EXPECT_NE(out_.str().find("The model fell over."), std::string::npos) << out_.str();
  ASSERT_EQ(errLines().size(), 1u);
  EXPECT_TRUE(errLines()[0].starts_with("Home · Coder · auto · ")) << err_.str();
}

TEST_F(PrintModeRun, StreamWithoutAnAnswerEndsWithCodeOne) {
  api_.turn(EventScript(frame("chunk", {{"text", "I was about to"}}) +
                        frame("done", {{"inputTokens", 80}, {"outputTokens", 3}})));
  EXPECT_EQ(run(config()), 1);
  EXPECT_EQ(out_.str(), "I was about to\n");
  // No cost known: the line ends after the cached count.
  EXPECT_EQ(errLines(), std::vector<std::string>{"Home · Coder · auto · ↑80 ↓3 (0 cached)"});
}

// The connection is cut in the middle of a line of the answer.
TEST_F(PrintModeRun, AStreamBrokenMidLineShowsTheLineThenFails) {
  EventScript script(frame("chunk", {{"text", "First line.\nSecond li"}}));
  script.end = EventScript::End::Drop;
  api_.turn(script);
  EXPECT_EQ(run(config()), 1);
  EXPECT_EQ(out_.str(), "First line.\nSecond li\n");
  ASSERT_FALSE(errLines().empty());
  EXPECT_EQ(errLines()[0],
            "The connection to " + server_.url() + " broke before the answer was complete.");
}

TEST_F(PrintModeRun, AStreamBrokenAfterTheAnswerIsAFinishedAnswer) {
  EventScript script(frame("chunk", {{"text", "All of it\nand the en"}}) +
                     frame("answered", FakeJson::object()));
  script.end = EventScript::End::Drop;
  api_.turn(script);
  EXPECT_EQ(run(config()), 0);
  EXPECT_EQ(out_.str(), "All of it\nand the en\n");
  // The break is still said, then the usage line.
  ASSERT_EQ(errLines().size(), 2u) << err_.str();
  EXPECT_EQ(errLines()[0],
            "The connection to " + server_.url() + " broke before the answer was complete.");
  EXPECT_TRUE(errLines()[1].starts_with("Home · Coder · auto · ")) << err_.str();
}

TEST_F(PrintModeRun, RefusedStreamIsReportedWithoutUsageLine) {
  api_.turn([](const fake::LoggedRequest&) {
    return fake::Answer::json(FakeJson{{"detail", "The agent is busy."}}, 409);
  });
  EXPECT_EQ(run(config()), 1);
  EXPECT_EQ(out_.str(), "");
  EXPECT_EQ(errLines(), std::vector<std::string>{"The agent is busy."});
}

TEST_F(PrintModeRun, SeveralWorkspacesNeedAName) {
  api_.answer("Workspaces",
              fake::Answer::data(FakeJson{
                  {"workspaces",
                   {{"content", FakeJson::array({{{"id", "w1"}, {"name", "Home"}},
                                                 {{"id", "w2"}, {"name", "Work"}}})}}}}));
  api_.turn(EventScript(HELLO));
  try {
    run(config());
    FAIL() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "Several workspaces; name one with --workspace: Home, Work");
  }
  EXPECT_EQ(run(config(), "", std::nullopt, std::string("home")), 0);
}

TEST_F(PrintModeRun, AgentOfTheChatRecordWhenNoneWasSettled) {
  // No enabled agent, and the latest chat names none: the conversation has
  // no agent, and the chat the server starts names one.
  api_.answer("WorkspaceAgents",
              fake::Answer::data(FakeJson{{"workspaceAgents", {{"content", FakeJson::array()}}}}));
  api_.answer("StartChat", [](const fake::GraphqlCall&) {
    return fake::Answer::data(FakeJson{
        {"startChat",
         {{"id", "c9"}, {"workspaceId", "w1"}, {"title", nullptr}, {"agentId", "a7"},
          {"agentName", "Helper"}, {"lastMessageAt", nullptr}, {"createdAt", "2025-01-01T00:00:00Z"},
          {"spentInputTokens", 0}, {"spentOutputTokens", 0}, {"spentCachedInputTokens", 0},
          {"mode", "DEFAULT"}, {"llmSessionId", nullptr}, {"reasoningEffort", nullptr}}}});
  });
  api_.turn(EventScript(HELLO));
  EXPECT_EQ(run(config(), "", std::string("plan")), 0);
  ASSERT_FALSE(errLines().empty());
  EXPECT_TRUE(errLines().back().starts_with("Home · Helper · plan · ")) << err_.str();
}

TEST_F(PrintModeRun, ModeComesFromTheCommandLineElseTheFileAndNothingIsSaved) {
  struct Row {
    std::string saved;
    std::optional<std::string> given;
    std::string shown;
  };
  const Row rows[] = {{"plan", std::nullopt, "plan"}, {"plan", "ask", "ask"}, {"auto", "plan", "plan"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.saved + " / " + r.given.value_or("(none)"));
    api_.turn(EventScript(HELLO));
    Config c = config([&](Config& c) { c.mode = r.saved; });
    std::string before = test::readFile(store_->path());
    err_.str("");
    EXPECT_EQ(run(c, "", r.given, std::string("home")), 0);
    ASSERT_EQ(errLines().size(), 1u) << err_.str();
    EXPECT_TRUE(errLines()[0].starts_with("Home · Coder · " + r.shown + " · ")) << errLines()[0];
    // Neither the workspace, the agent nor the mode is kept for next time.
    EXPECT_EQ(test::readFile(store_->path()), before);
  }
}

TEST_F(PrintModeRun, BadRulesAreReportedAndSkipped) {
  api_.turn(EventScript(HELLO));
  EXPECT_EQ(run(config([](Config& c) { c.commands = CommandRules({"("}, {}, {}); })), 0);
  ASSERT_GE(errLines().size(), 2u);
  EXPECT_EQ(errLines()[0],
            "Rule skipped: commands.allow[0] \"(\" is not a regular expression (missing closing "
            "parenthesis); it is skipped.");
}

// A turn that asks this Shell to run a command and answers only once the
// command's answer came back, the way an agent waits for it.
class CommandTurn {
 public:
  CommandTurn(fake::ApiScenario& api, fake::TerminalDoor& door, FakeJson arguments) {
    api.turn([this, &door, arguments](const fake::LoggedRequest&) {
      auto feed = std::make_shared<fake::LiveFeed>();
      EventScript script;
      script.feed = feed;
      worker_ = std::thread([this, &door, feed, arguments] {
        feed->push(frame("chunk", {{"text", "Running it."}}));
        std::string id = door.run(arguments);
        posted_ = door.waitForAnswer(id, 20s);
        feed->push(frame("answered", FakeJson::object()) + frame("done", {{"inputTokens", 1}}));
        feed->finish();
      });
      return fake::Answer::sse(script);
    });
  }
  ~CommandTurn() {
    if (worker_.joinable()) worker_.join();
  }
  std::optional<fake::TerminalDoor::Posted> posted() {
    if (worker_.joinable()) worker_.join();
    return posted_;
  }

 private:
  std::thread worker_;
  std::optional<fake::TerminalDoor::Posted> posted_;
};

TEST_F(PrintModeRun, CommandFromTheDoorRunsAndIsReportedOnStandardError) {
  CommandTurn turn(api_, door_, FakeJson{{"command", "echo hi"}});
  EXPECT_EQ(run(config()), 0);
  auto posted = turn.posted();
  ASSERT_TRUE(posted);
  const FakeJson& result = posted->body["result"];
  EXPECT_EQ(result["exitCode"], 0);
  EXPECT_EQ(result["stdout"], "hi\n");
  EXPECT_EQ(result["approval"], "auto");
  EXPECT_EQ(out_.str(), "Running it.\n");
  std::vector<std::string> lines = errLines();
  ASSERT_EQ(lines.size(), 2u) << err_.str();
  EXPECT_TRUE(lines[0].starts_with("$ echo hi  ⎿ exit 0 · ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("s")) << lines[0];
}

TEST_F(PrintModeRun, PatternAnsweredOnStandardInputIsKeptAsAnAllowRule) {
  CommandTurn turn(api_, door_, FakeJson{{"command", "git status --short"}});
  Config c = config([](Config& c) { c.commands = CommandRules({"^ls\\b"}, {}, {}); });
  EXPECT_EQ(run(c, "p\n", std::string("ask")), 0);
  auto posted = turn.posted();
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body["result"]["approval"], "person");
  EXPECT_EQ(store_->load().commands.allow(),
            (std::vector<std::string>{"^ls\\b", "^git\\s+status\\b"}));
  const std::string err = err_.str();
  EXPECT_NE(err.find("│ $ git status --short"), std::string::npos) << err;
  EXPECT_NE(err.find("Approve (a), approve for pattern (p) or decline (d)? "), std::string::npos);
  EXPECT_NE(err.find("Allow rule ^git\\s+status\\b kept in " + store_->path().string() + "."),
            std::string::npos)
      << err;
  EXPECT_NE(err.find(" · approved\n"), std::string::npos) << err;
}

// Commands asked one after the other in one turn, each once the answer of
// the one before came back.
class CommandsTurn {
 public:
  CommandsTurn(fake::ApiScenario& api, fake::TerminalDoor& door, std::vector<FakeJson> commands) {
    api.turn([this, &door, commands](const fake::LoggedRequest&) {
      auto feed = std::make_shared<fake::LiveFeed>();
      EventScript script;
      script.feed = feed;
      worker_ = std::thread([this, &door, feed, commands] {
        for (const FakeJson& arguments : commands) {
          std::string id = door.run(arguments);
          posted_.push_back(door.waitForAnswer(id, 60s));
        }
        feed->push(frame("chunk", {{"text", "Done."}}) + frame("answered", FakeJson::object()) +
                   frame("done", {{"inputTokens", 1}}));
        feed->finish();
      });
      return fake::Answer::sse(script);
    });
  }
  ~CommandsTurn() {
    if (worker_.joinable()) worker_.join();
  }
  std::vector<std::optional<fake::TerminalDoor::Posted>> posted() {
    if (worker_.joinable()) worker_.join();
    return posted_;
  }

 private:
  std::thread worker_;
  std::vector<std::optional<fake::TerminalDoor::Posted>> posted_;
};

TEST_F(PrintModeRun, KeptRuleDecidesTheNextCommandAtOnce) {
  // Auto mode asks about a command the agent marks dangerous, unless an
  // allow rule lets it through.
  CommandsTurn turn(api_, door_,
                    {FakeJson{{"command", "echo same one"}, {"dangerous", true}},
                     FakeJson{{"command", "echo same two"}, {"dangerous", true}}});
  // One answer only: were the second command asked, end of input would decline it.
  EXPECT_EQ(run(config(), "p\n"), 0);
  auto posted = turn.posted();
  ASSERT_EQ(posted.size(), 2u);
  ASSERT_TRUE(posted[0] && posted[1]);
  EXPECT_EQ(posted[0]->body["result"]["approval"], "person") << posted[0]->body.dump();
  EXPECT_EQ(posted[1]->body["result"]["approval"], "auto") << posted[1]->body.dump();
  EXPECT_EQ(posted[1]->body["result"]["stdout"], "same two\n");
  EXPECT_EQ(store_->load().commands.allow(), std::vector<std::string>{"^echo\\s+same\\b"});
}

// Standard input that gives nothing until the test releases a line, and
// tells when someone waits on it.
class HeldInput : public std::streambuf {
 public:
  bool waitUntilRead(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return reading_; });
  }
  void release(std::string line) {
    std::lock_guard lock(mutex_);
    if (released_) return;
    line_ = std::move(line);
    released_ = true;
    changed_.notify_all();
  }

 protected:
  int_type underflow() override {
    std::unique_lock lock(mutex_);
    if (given_) return traits_type::eof();
    reading_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, 20s, [&] { return released_; });
    given_ = true;
    if (line_.empty()) return traits_type::eof();
    setg(line_.data(), line_.data(), line_.data() + line_.size());
    return traits_type::to_int_type(line_.front());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string line_;
  bool reading_ = false;
  bool released_ = false;
  bool given_ = false;
};

TEST_F(PrintModeRun, PatternAnsweredAfterTheRunEndedIsNotKept) {
  HeldInput held;
  std::istream input(&held);
  std::jthread worker;  // joined before `held` goes
  // Whatever happens, the command thread reads its line and is done with
  // `held` before the test ends.
  struct Finish {
    HeldInput& held;
    fake::TerminalDoor& door;
    ~Finish() {
      held.release("d\n");
      door.waitForAnswer("job-1", 20s);
    }
  } finish{held, door_};
  // The stream ends while the person is still being asked.
  api_.turn([this, &held, &worker](const fake::LoggedRequest&) {
    auto feed = std::make_shared<fake::LiveFeed>();
    EventScript script;
    script.feed = feed;
    worker = std::jthread([this, &held, feed] {
      door_.run(FakeJson{{"command", "echo after the run"}});
      bool asked = held.waitUntilRead(20s);
      feed->push(frame("chunk", {{"text", asked ? "Asked." : "Never asked."}}) +
                 frame("answered", FakeJson::object()));
      feed->finish();
    });
    return fake::Answer::sse(script);
  });
  Config c = config([](Config& c) { c.commands = CommandRules({"^ls\\b"}, {}, {}); });
  {
    auto client = std::make_shared<LumedaClient>(*c.server, c.token);
    auto theme = std::make_shared<const Theme>(Theme::Overrides{}, ColourDepth::NONE);
    PrintMode printMode(store_, c, client, input, out_, err_, theme);
    EXPECT_EQ(printMode.run("hello", std::nullopt, std::nullopt, std::string("ask")), 0);
  }
  if (worker.joinable()) worker.join();
  EXPECT_EQ(out_.str(), "Asked.\n");

  // The print mode is gone when the person answers.
  held.release("p\n");
  auto posted = door_.waitForAnswer("job-1", 20s);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body["result"]["stdout"], "after the run\n");
  EXPECT_EQ(store_->load().commands.allow(), std::vector<std::string>{"^ls\\b"});
  EXPECT_NE(err_.str().find("Could not keep the allow rule: The run had already ended.\n"),
            std::string::npos)
      << err_.str();
}

TEST_F(PrintModeRun, EndOfInputDeclinesTheCommand) {
  CommandTurn turn(api_, door_, FakeJson{{"command", "touch made"}, {"cwd", dir_.path().string()}});
  EXPECT_EQ(run(config(), "", std::string("ask")), 0);
  auto posted = turn.posted();
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->body, (FakeJson{{"error", "The person declined to run it."}}));
  EXPECT_FALSE(std::filesystem::exists(dir_ / "made"));
  EXPECT_NE(err_.str().find("$ touch made  ⎿ The person declined to run it.\n"), std::string::npos)
      << err_.str();
}

TEST_F(PrintModeRun, KeepingAPatternTwiceAppendsItTwice) {
  Config c = config([](Config& c) { c.commands = CommandRules({"^ls\\b"}, {"x"}, {"y"}); });
  auto client = std::make_shared<LumedaClient>(*c.server, c.token);
  auto theme = std::make_shared<const Theme>(Theme::Overrides{}, ColourDepth::NONE);
  PrintMode printMode(store_, c, client, in_, out_, err_, theme);
  EXPECT_EQ(printMode.keepRule("^ls\\b"), store_->path().string());
  printMode.keepRule("^ls\\b");
  CommandRules rules = store_->load().commands;
  EXPECT_EQ(rules.allow(), (std::vector<std::string>{"^ls\\b", "^ls\\b", "^ls\\b"}));
  EXPECT_EQ(rules.ask(), std::vector<std::string>{"x"});
  EXPECT_EQ(rules.deny(), std::vector<std::string>{"y"});
}

TEST_F(PrintModeRun, PollerRunsOnlyWhileTheAnswerStreams) {
  api_.turn(EventScript(HELLO));
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run(config()), 0);
  // The poll held open by the door was cancelled, not waited out.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
  size_t polls = door_.polls().size();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(door_.polls().size(), polls);
}

}  // namespace
}  // namespace lumeda
