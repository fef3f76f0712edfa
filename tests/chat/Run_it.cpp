// A whole chat against the fake server on a fake terminal: start-up, a
// message and its answer, the ways to leave, the close-down on every way
// out, and set-up failures.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/LumedaException.h"
#include "chat/ChatApp.h"
#include "client/Chat.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "session/Interactive.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

using fake::Answer;
using FJson = fake::Json;

// The status area given back: margins over the whole screen again.
const std::string WHOLE_SCREEN = "\x1b[r";

class RunTest : public test::SessionFixture {
 protected:
  fake::FakeServer server_;
  fake::ApiScenario api_{server_};
  test::EnvGuard updatesOff_{"LUMEDA_SHELL_UPDATES", std::string("off")};
  std::unique_ptr<ChatApp> app;

  void SetUp() override {
    // No question waits for an answer after a turn.
    api_.answer("Questions", Answer::data(FJson{{"sessionRequests", FJson::array()}}));
    start(Config{});
  }
  void start(Config config) {
    app.reset();
    make(std::move(config), server_.url());
    app = std::make_unique<ChatApp>(*session);
  }
  // Until `f` holds, at most about ten seconds.
  template <class F>
  static bool waitFor(F f) {
    for (int i = 0; i < 5000; ++i) {
      if (f()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  // The prompt waits with an empty line after `streams` messages.
  bool atPrompt(size_t streams) const {
    auto reader = session->lineReader();
    if (!reader || session->phase.load() != Phase::READING || posted().size() != streams)
      return false;
    auto line = reader->edited();
    return line && line->text.empty();
  }
  // Types `first` at once and `then` when the prompt is back after its turn.
  std::thread typing(const std::string& first, const std::string& then) {
    terminal->press(first);
    return std::thread([this, then] {
      if (!waitFor([&] { return atPrompt(1); })) ADD_FAILURE() << "the prompt never came back";
      terminal->press(then);
    });
  }
  std::vector<std::string> lines() const { return session->transcript.lines(false, ""); }
  bool said(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  std::string history() const {
    std::ifstream in(dir / "lumeda-shell.history");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::vector<fake::LoggedRequest> posted() const {
    std::vector<fake::LoggedRequest> out;
    for (const auto& r : server_.requests())
      if (r.method == "POST" && r.path.ends_with("/stream")) out.push_back(r);
    return out;
  }
};

TEST_F(RunTest, AWholeSessionFromStartToQuit) {
  for (const std::string leave : {"/exit\r", "\x04"}) {
    SCOPED_TRACE(leave);
    terminal = std::make_shared<FakeTerminal>(30, 100);
    std::filesystem::remove(dir / "lumeda-shell.history");
    server_.clearLog();
    SetUp();
    std::thread typist = typing("hello\r", leave);
    EXPECT_EQ(app->run(), 0);
    typist.join();
    EXPECT_TRUE(said("Workspace Home · agent Coder · mode auto"));
    EXPECT_TRUE(said("› hello"));
    EXPECT_TRUE(said("Hello."));
    EXPECT_EQ(history(), leave == "\x04" ? "hello\n" : "hello\n/exit\n");
    auto streamed = posted();
    ASSERT_EQ(streamed.size(), 1u);
    EXPECT_NE(streamed[0].body.find("\"text\":\"hello\""), std::string::npos) << streamed[0].body;
    EXPECT_TRUE(app->approvals().approvals->closed());
    // The status area was cleared and given back, the poller stopped.
    const std::string out = terminal->written();
    EXPECT_NE(out.rfind(WHOLE_SCREEN), std::string::npos);
    ASSERT_TRUE(session->device());
    EXPECT_EQ(session->phase.load(), Phase::OTHER);
  }
}

TEST_F(RunTest, AServerThatDoesNotTakeThisClient) {
  api_.compatibility(Answer::json(FJson{{"compatible", false}}));
  EXPECT_EQ(app->run(), 1);
  const std::string out = terminal->written();
  const size_t line = out.find("This server does not take this client.\n");
  ASSERT_NE(line, std::string::npos);
  // Printed after the status area was closed, not into the transcript.
  EXPECT_LT(out.rfind(WHOLE_SCREEN), line);
  EXPECT_FALSE(said("This server does not take this client."));
  EXPECT_TRUE(api_.calls("Workspaces").empty());
  EXPECT_FALSE(session->device());
}

// A terminal that breaks once the session has started: at the first prompt.
class BreakingTerminal : public FakeTerminal {
 public:
  using FakeTerminal::FakeTerminal;
  std::function<bool()> broken;
  std::optional<termios> raw() override {
    if (broken && broken()) throw std::runtime_error("the terminal broke");
    return FakeTerminal::raw();
  }
};

TEST_F(RunTest, AFailureAfterTheSetUpStillClosesDown) {
  auto breaking = std::make_shared<BreakingTerminal>(30, 100);
  terminal = breaking;
  SetUp();
  breaking->broken = [this] { return session->device() != nullptr; };
  EXPECT_THROW(app->run(), std::runtime_error);
  // The status area given back, the approvals closed and the poller stopped.
  EXPECT_NE(terminal->written().rfind(WHOLE_SCREEN), std::string::npos);
  EXPECT_TRUE(app->approvals().approvals->closed());
  ASSERT_TRUE(session->device());
  EXPECT_EQ(session->phase.load(), Phase::OTHER);
}

TEST_F(RunTest, RuleProblemsAndThemeEntriesAreWarnedBeforeTheLoop) {
  Config config;
  config.commands = config.commands.withAllow("(unclosed").withAllow("[x");
  config.theme.put("sparkle", "#ffffff");
  start(config);
  terminal->hangUp();
  EXPECT_EQ(app->run(), 0);
  auto all = lines();
  auto first = std::find_if(all.begin(), all.end(),
                            [](const std::string& l) { return l.starts_with("Rule skipped: "); });
  ASSERT_NE(first, all.end());
  EXPECT_TRUE((first + 1)->starts_with("Rule skipped: "));
  EXPECT_EQ(*(first + 2), "Theme entry ignored: sparkle=#ffffff");
  EXPECT_EQ(session->welcomeLines, static_cast<int32_t>(first + 3 - all.begin()));
}

TEST_F(RunTest, LeavingTheWorkspaceChooserEndsTheStart) {
  FJson home{{"id", "w1"}, {"name", "Home"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
  FJson work{{"id", "w2"}, {"name", "Work"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
  api_.answer("Workspaces",
              Answer::data(FJson{{"workspaces", {{"content", FJson::array({home, work})}}}}));
  terminal->press("\x1b");
  EXPECT_EQ(app->run(), 1);
  EXPECT_NE(terminal->written().find("No workspace chosen.\n"), std::string::npos);
  EXPECT_FALSE(terminal->isRaw());
}

TEST_F(RunTest, OnADumbTerminalTheChooserIsANumberedList) {
  terminal = std::make_shared<FakeTerminal>(30, 100, "dumb");
  SetUp();
  FJson home{{"id", "w1"}, {"name", "Home"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
  FJson work{{"id", "w2"}, {"name", "Work"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
  api_.answer("Workspaces",
              Answer::data(FJson{{"workspaces", {{"content", FJson::array({home, work})}}}}));
  api_.answer("Workspace", [home, work](const fake::GraphqlCall& call) {
    return Answer::data(FJson{{"workspace", call.variables["id"] == "w2" ? work : home}});
  });
  terminal->press("2\r/quit\r");
  EXPECT_EQ(app->run(), 0);
  EXPECT_TRUE(said("  1. Home"));
  EXPECT_TRUE(said("  2. Work"));
  EXPECT_TRUE(said("Workspace Work · agent Coder · mode auto"));
  const std::string out = terminal->written();
  EXPECT_NE(out.find("Number (Enter to cancel) › "), std::string::npos);
  // No cursor query, no cursor address, no margins, no title.
  for (const std::string never : {"\x1b[6n", "\x1b[r", "\x1b]0;", "H\x1b"})
    EXPECT_EQ(out.find(never), std::string::npos) << never.substr(1);
  // Answers to the session's own questions are recorded like messages.
  EXPECT_EQ(history(), "2\n/quit\n");
}

// The parts of the chat go once run() has returned, so a background count
// still waiting for the server at the close-down must not draw anything
// afterwards.
TEST_F(RunTest, NoBackgroundCountDrawsAfterTheCloseDown) {
  using namespace std::chrono_literals;
  api_.answer("Family", [](const fake::GraphqlCall& call) {
    Answer answer = Answer::data(
        FJson{{"llmSessionFamily", FJson::array({{{"id", call.variables.value("id", "")},
                                                 {"title", "Main"},
                                                 {"main", true},
                                                 {"depth", 0},
                                                 {"active", true},
                                                 {"working", false}},
                                                {{"id", "s-sub"},
                                                 {"title", "Helper"},
                                                 {"main", false},
                                                 {"depth", 1},
                                                 {"active", true},
                                                 {"working", false}}})}});
    answer.delay = 800ms;
    return answer;
  });
  // A message that lands the chat in a model session, so the next pass of
  // the loop starts a count, and the person leaves at once.
  api_.turn(fake::EventScript(fake::EventScript::frame("session", R"({"id":"s1"})") +
                              fake::EventScript::frame("chunk", R"({"text":"Hello."})") +
                              fake::EventScript::frame("done", R"({"inputTokens":1,"outputTokens":1})")));
  std::thread typist = typing("hello\r", "/exit\r");
  EXPECT_EQ(app->run(), 0);
  typist.join();
  const size_t written = terminal->written().size();
  // The count asked while the session ran, and is answered after it ended.
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (api_.calls("Family").empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(api_.calls("Family").size(), 1u);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(terminal->written().size(), written);
}

TEST_F(RunTest, AClosedSessionStopsACompletionStillAskingTheServer) {
  using namespace std::chrono_literals;
  // The workspaces for Tab come late; the person leaves meanwhile. The
  // close-down stops the ask instead of waiting it out, and the session can
  // go at once: the completion thread must not reach it afterwards.
  std::atomic<int> asked{0};
  api_.answer("Workspaces", [&](const fake::GraphqlCall&) {
    FJson home{{"id", "w1"}, {"name", "Home"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
    Answer answer = Answer::data(FJson{{"workspaces", {{"content", FJson::array({home})}}}});
    if (++asked > 1) answer.delay = 30s;
    return answer;
  });
  terminal->press("/workspace \t\x15/exit\r");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(app->run(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 20s);
  EXPECT_EQ(asked.load(), 2);  // at the start, then for Tab
  app.reset();
  session.reset();
  // Long enough for a completion left running to come back.
  std::this_thread::sleep_for(500ms);
}

}  // namespace
}  // namespace lumeda
