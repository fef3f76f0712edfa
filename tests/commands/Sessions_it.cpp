// The session list, the session viewer and /subagents on the real session
// object against the fake server's "sessions" world: the rows the server
// gives, a followed subagent's log as it grows, what each poll asks, going
// back, a side conversation, a record arriving after going back, a server
// that goes away, and outside text.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "client/Chat.h"
#include "commands/InteractiveSessions.h"
#include "commands/SessionList.h"
#include "commands/SessionViewer.h"
#include "commands/SessionsCommands.h"
#include "commands/Subagents.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/SessionsScenario.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

Chat chat(std::string id, std::string title, std::optional<std::string> session) {
  return Chat(std::move(id), "w1", std::move(title), std::nullopt, std::nullopt, std::nullopt, 0, 0,
              0, "DEFAULT", std::move(session), std::nullopt);
}

// Printers that show each log line as its kind and content, so these tests
// see which lines were printed under which key.
InteractiveSessions::Printers printersOf(Interactive& session) {
  InteractiveSessions::Printers p;
  p.sessionLine = [](const SessionLine& line, Markdown&) -> std::vector<ViewLine> {
    if (line.kind() == "NOTE") return {};
    return {{line.kind() + ": " + line.content(), View::BOTH}};
  };
  p.printHistory = [&session](const std::vector<Message>& messages,
                              std::optional<std::string> key) {
    const std::string k = key ? *key : session.viewingKey();
    for (const Message& m : messages) session.say(m.role() + ": " + m.content(), View::BOTH, k);
  };
  p.printSession = [&session](const std::string& id) {
    for (const SessionLine& line : session.api().sessionLines(id, 200))
      session.say(line.kind() + ": " + line.content());
  };
  return p;
}

class SessionsIt : public test::SessionFixture {
 protected:
  // Declared first, so it outlives the server: a request still being
  // answered when the test ends reaches a world that is still there.
  std::unique_ptr<fake::SessionsScenario> world_;
  fake::FakeServer server_;
  fake::ApiScenario api_{server_};
  std::shared_ptr<InteractiveSessions> host_;
  std::shared_ptr<SessionViewer> viewer_;
  std::unique_ptr<SessionList> list_;
  std::unique_ptr<Subagents> subagents_;

  void start(bool down = false, int64_t pause = 150) {
    world_ = std::make_unique<fake::SessionsScenario>(api_, down);
    Config config;
    config.user = fake::SessionsScenario::USER;
    make(config, server_.url());
    host_ = std::make_shared<InteractiveSessions>(*session, printersOf(*session));
    viewer_ = std::make_shared<SessionViewer>(host_, pause);
    list_ = std::make_unique<SessionList>(host_, viewer_);
    subagents_ = std::make_unique<Subagents>(host_);
    auto main = conversation();
    main->resume(chat("c-main", "Plans", fake::SessionsScenario::MAIN));
  }

  void TearDown() override {
    if (viewer_) viewer_->close();
  }

  std::vector<std::string> shown(const std::string& key) const {
    return session->transcript.lines(false, key);
  }
  size_t count(const std::vector<std::string>& lines, const std::string& line) const {
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), line));
  }
  // The server's log of GraphQL calls about one session, in order.
  std::vector<std::string> callsAbout(const std::string& id) const {
    std::vector<std::string> out;
    for (const auto& c : api_.calls()) {
      const std::string a = c.variables.value("id", "");
      const std::string b = c.variables.value("sessionId", "");
      if (a == id || b == id) out.push_back(c.operation);
    }
    return out;
  }
  // The list's question is answered by typing `number` and Enter.
  void answer(const std::string& number) {
    if (!session->lineReader()) plainReader();
    terminal->press(number + "\r");
  }
  void follow(const std::string& number) {
    answer(number);
    list_->sessions();
  }
};

TEST_F(SessionsIt, TheListShowsTheServersRowsAndCountsThem) {
  start();
  answer("");
  list_->sessions();
  const std::vector<std::string> want = {
      "Sessions of this chat · 4, 2 active",
      "  1. ● active Coder (main) · reading · ↑12k ↓678 · $0.05 · Plans the work",
      "  2. ● active Runner (asked) · ↑9.0k ↓1.2k · Run the test suite",
      "  3. ○ idle   Finder (asked) · ↑2.0k ↓300 · Find the config files",
      "  4. ○ idle   Reader (asked) · ↑4.1k ↓560 · $0.01 · Read the release notes"};
  std::vector<std::string> lines = shown("");
  ASSERT_GE(lines.size(), want.size());
  lines.resize(want.size());
  EXPECT_EQ(lines, want);
  EXPECT_EQ(session->sessionCount.load(), 3);
  EXPECT_NE(session->statusText().find("3 subagents Ctrl+T"), std::string::npos)
      << session->statusText();
  EXPECT_EQ(session->viewingKey(), "");
  EXPECT_TRUE(api_.mismatches().empty());
}

TEST_F(SessionsIt, AFollowedSubagentsLogArrivesLineByLineUnderItsKey) {
  start();
  auto region = this->region(false);
  follow("2");
  EXPECT_EQ(session->viewingKey(), fake::SessionsScenario::RUNNER);
  ASSERT_TRUE(session->viewed.load());
  EXPECT_NE(session->statusText().find("Runner (followed)"), std::string::npos)
      << session->statusText();

  // The whole log, then the thought once Runner stopped working.
  const std::string thought =
      "THINKING: The flaky test fails only under load; I should run it alone.";
  ASSERT_TRUE(eventually([&] { return count(shown(fake::SessionsScenario::RUNNER), thought) == 1; }));
  EXPECT_FALSE(session->viewed.load()->working());
  EXPECT_NE(session->statusText().find("Runner (followed · finished)"), std::string::npos)
      << session->statusText();
  const std::vector<std::string> want = {
      "Runner · asked · Run the test suite",
      "What you write here goes to Runner, into its turn, where it reads it at its next step - "
      "Enter or Ctrl+S. Ctrl+T, Enter goes back to this chat.",
      "",
      "USER: Please run the test suite.",
      "USER: Also look at the flaky test.",
      "AGENT: Running **the suite** now:\n\n- unit\n- integration",
      "TOOL: {\"path\":\"tests/README.md\"}",
      "TOOL: {\"command\":\"make test\"}",
      thought};
  std::vector<std::string> lines = shown(fake::SessionsScenario::RUNNER);
  EXPECT_EQ(lines.front(), want.front());
  for (const std::string& l : {want[3], want[4], want[6], want[7], want[8]})
    EXPECT_EQ(count(lines, l), 1u) << l;
  // None of it in the main view.
  for (const std::string& l : shown("")) EXPECT_EQ(l.find("USER: "), std::string::npos) << l;

  // The session stopped: its focus line is gone.
  ASSERT_TRUE(eventually([&] {
    for (const std::string& row : region->lines())
      if (row.find("Thinking") != std::string::npos || row.find("Waiting") != std::string::npos)
        return false;
    return true;
  }));

  // Each poll asks for the log (1000 lines), the writing state and the record.
  std::vector<std::string> calls = callsAbout(fake::SessionsScenario::RUNNER);
  auto first = std::find(calls.begin(), calls.end(), "Events");
  ASSERT_NE(first, calls.end());
  for (auto it = first; it + 3 <= calls.end(); it += 3) {
    EXPECT_EQ(*it, "Events");
    EXPECT_EQ(*(it + 1), "Writing");
    EXPECT_EQ(*(it + 2), "Session");
  }
  for (const auto& c : api_.calls("Events")) EXPECT_EQ(c.variables.value("size", 0), 1000);
}

TEST_F(SessionsIt, GoingBackStopsTheFollowerAndReopeningPrintsOnlyLaterLines) {
  start();
  follow("2");
  ASSERT_TRUE(eventually([&] { return world_->eventsAsked() >= 2; }));
  session->showMain();
  std::this_thread::sleep_for(600ms);
  const size_t asked = callsAbout(fake::SessionsScenario::RUNNER).size();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(callsAbout(fake::SessionsScenario::RUNNER).size(), asked);
  EXPECT_EQ(session->viewed.load(), nullptr);

  // Again: no header, every line once.
  follow("2");
  const std::string last = "TOOL: {\"command\":\"make test\"}";
  ASSERT_TRUE(eventually([&] { return count(shown(fake::SessionsScenario::RUNNER), last) == 1; }));
  std::vector<std::string> lines = shown(fake::SessionsScenario::RUNNER);
  EXPECT_EQ(count(lines, "Runner · asked · Run the test suite"), 1u);
  EXPECT_EQ(count(lines, "USER: Please run the test suite."), 1u);
}

TEST_F(SessionsIt, ThePollsComeAboutEveryPause) {
  start(false, SessionViewer::FOLLOW_MILLIS);
  follow("2");
  // When the log was asked for the first, second and third time.
  std::vector<std::chrono::steady_clock::time_point> at;
  const auto until = std::chrono::steady_clock::now() + 30s;
  int seen = 0;
  while (at.size() < 3 && std::chrono::steady_clock::now() < until) {
    const int now = world_->eventsAsked();
    if (now > seen) {
      seen = now;
      at.push_back(std::chrono::steady_clock::now());
    }
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_EQ(at.size(), 3u);
  // Never sooner than the pause (a loaded machine may make it later).
  EXPECT_GE(at[1] - at[0], 1400ms);
  EXPECT_GE(at[2] - at[1], 1400ms);
  EXPECT_EQ(seen, 3) << "one log query per poll";
}

TEST_F(SessionsIt, ARecordArrivingAfterGoingBackIsNotKept) {
  start();
  world_->holdRunner(1s);
  follow("2");
  // A poll's Session query about Runner is on its way.
  ASSERT_TRUE(eventually([&] {
    std::vector<std::string> calls = callsAbout(fake::SessionsScenario::RUNNER);
    return std::count(calls.begin(), calls.end(), "Session") >= 1;
  }));
  session->showMain();
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(session->viewed.load(), nullptr);
  EXPECT_EQ(session->statusText().find("followed"), std::string::npos) << session->statusText();
}

TEST_F(SessionsIt, TheCloseDownStopsAPollWaitingForTheServer) {
  start();
  world_->holdRunner(8s);
  follow("2");
  ASSERT_TRUE(eventually([&] {
    std::vector<std::string> calls = callsAbout(fake::SessionsScenario::RUNNER);
    return std::count(calls.begin(), calls.end(), "Session") >= 1;
  }));
  const auto before = std::chrono::steady_clock::now();
  viewer_->close();
  // The stop reaches the waiting request (the server would answer after 8 s).
  EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(SessionsIt, TheChatHistorysPrintersShowTheLogAndHistoryUnderTheSessionsKey) {
  start();
  auto commands = SessionsCommands::make(*session);
  answer("2");
  commands->sessionsCommand(std::nullopt);
  const std::string runner = fake::SessionsScenario::RUNNER;
  ASSERT_TRUE(eventually([&] {
    std::vector<std::string> lines = shown(runner);
    return std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
             return l.find("Also look at the flaky test.") != std::string::npos;
           }) != lines.end();
  }));
  commands->close();
  std::vector<std::string> lines = shown(runner);
  EXPECT_EQ(count(lines, "✓ read: Please run the test suite."), 1u);
  for (const std::string& l : shown(""))
    EXPECT_EQ(l.find("flaky"), std::string::npos) << "in the main view: " << l;

  // A history said under a key other than the view on screen stays under it.
  const std::string scout = fake::SessionsScenario::SCOUT;
  ASSERT_EQ(session->viewingKey(), runner);
  commands->host->printHistory(session->api().messages("c-scout"), scout);
  bool found = false;
  for (const std::string& l : shown(scout)) found = found || l.find("Hello from") != std::string::npos;
  EXPECT_TRUE(found);
  for (const std::string& l : shown(runner)) EXPECT_EQ(l.find("Hello from"), std::string::npos) << l;
}

TEST_F(SessionsIt, ASideConversationPrintsItsHistoryOnceThenOnlyItsRecordIsAsked) {
  start();
  auto scout = std::make_shared<Conversation>(session->api(), Workspace("w1", "Home", std::nullopt),
                                              Agent("a2", "Scout", std::nullopt, true, {}, {}),
                                              "ask");
  scout->resume(chat("c-scout", "Ask Scout", fake::SessionsScenario::SCOUT));
  session->addSideChat("a2", scout);
  answer("");
  list_->sessions();
  std::vector<std::string> lines = shown("");
  EXPECT_EQ(count(lines, "  5. ○ idle   Scout (@agent) · ↑300 ↓40 · $0.002 · Ask Scout"), 1u);

  api_.clear();
  follow("5");
  ASSERT_TRUE(eventually([&] {
    return count(shown(fake::SessionsScenario::SCOUT), "assistant: Hello from **Scout**.") == 1;
  }));
  ASSERT_TRUE(eventually([&] { return api_.calls("Session").size() >= 3; }));
  EXPECT_EQ(api_.calls("ChatMessages").size(), 1u);
  for (const auto& c : api_.calls()) {
    if (c.operation == "Family" || c.operation == "Session") continue;
    EXPECT_EQ(c.operation, "ChatMessages");
  }
  EXPECT_TRUE(api_.calls("Events").empty());
  EXPECT_TRUE(api_.calls("Writing").empty());
}

TEST_F(SessionsIt, AServerThatGoesAwayLeavesTheViewOpenAndSilent) {
  start(true);
  follow("2");
  ASSERT_TRUE(eventually([&] { return api_.calls("Events").size() >= 3; }));
  EXPECT_EQ(session->viewingKey(), fake::SessionsScenario::RUNNER);
  std::vector<std::string> lines = shown(fake::SessionsScenario::RUNNER);
  EXPECT_EQ(lines.size(), 3u) << "the header alone";
  ASSERT_TRUE(session->viewed.load());
  EXPECT_EQ(session->viewed.load()->agent(), "Runner");
}

TEST_F(SessionsIt, SubagentsListsAndPrintsByNumber) {
  start();
  auto scout = std::make_shared<Conversation>(session->api(), Workspace("w1", "Home", std::nullopt),
                                              Agent("a2", "Scout", std::nullopt, true, {}, {}),
                                              "ask");
  scout->resume(chat("c-scout", "Ask Scout", fake::SessionsScenario::SCOUT));
  session->addSideChat("a2", scout);
  std::vector<Listed> rows = subagents_->listed();
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(Subagents::label(rows[0], session->theme()),
            "Finder answered · ↑2.0k ↓300 · Find the config files");
  EXPECT_EQ(Subagents::label(rows[2], session->theme()),
            "Runner running · ↑9.0k ↓1.2k · Run the test suite");
  EXPECT_EQ(Subagents::label(rows[3], session->theme()), "Scout (@) answered · ↑0 ↓0 · Ask Scout");

  subagents_->subagents("4");
  std::vector<std::string> lines = shown("");
  EXPECT_EQ(count(lines, "Scout - Ask Scout"), 1u);
  EXPECT_EQ(count(lines, "assistant: Hello from **Scout**."), 1u);
  EXPECT_THROW(subagents_->subagents("5"), LumedaException);
  EXPECT_EQ(session->viewingKey(), "");
  EXPECT_EQ(session->reading.load(), nullptr);
}

TEST_F(SessionsIt, AnAgentNameWithAnEscapeByteIsShownSafely) {
  start();
  world_->runnerAgent("Run\x1bner");
  follow("2");
  std::vector<std::string> main = shown("");
  EXPECT_EQ(count(main, "  2. ● active Run␛ner (asked) · ↑9.0k ↓1.2k · Run the test suite"), 1u);
  std::vector<std::string> lines = shown(fake::SessionsScenario::RUNNER);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front(), "Run␛ner · asked · Run the test suite");
  EXPECT_NE(session->statusText().find("Run␛ner (followed"), std::string::npos)
      << session->statusText();
}

}  // namespace
}  // namespace lumeda
