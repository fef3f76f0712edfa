// Following a viewed session on a fake session: the header once, log lines
// under the session's key as the log grows, the held-back thought, the focus
// line's six rules, stopping when the view leaves, only the newest follower
// printing, side conversations, and a server that fails every query.

#include "commands/SessionViewer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "FakeSessionsHost.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;
using test::FakeSessionsHost;
using test::FocusCall;
using test::Said;

Subagent record(std::string id, bool working, std::string about = "Look things up") {
  return Subagent(std::move(id), "Finder", std::move(about), working, 1, 10, 2, std::nullopt,
                  working);
}

SessionLine line(std::string kind, std::string content, std::optional<std::string> actor = {},
                 std::optional<std::string> result = {}) {
  return SessionLine(std::move(kind), std::move(actor), std::move(content), std::move(result),
                     std::nullopt);
}

struct SessionViewerTest : ::testing::Test {
  std::shared_ptr<FakeSessionsHost> host = std::make_shared<FakeSessionsHost>();
  // Short pauses: tests wait on what the follower did, never on the clock.
  std::shared_ptr<SessionViewer> viewer = std::make_shared<SessionViewer>(host, 20);

  void TearDown() override { viewer->close(); }

  std::vector<std::string> saidUnder(const std::string& key) const {
    std::vector<std::string> out;
    for (const Said& s : host->said())
      if (s.key == key) out.push_back(s.text);
    return out;
  }
  size_t countSaid(const std::string& text) const {
    size_t n = 0;
    for (const Said& s : host->said())
      if (s.text == text) ++n;
    return n;
  }
};

TEST_F(SessionViewerTest, FirstOpeningSwitchesTheViewAndSaysTheHeaderUnderTheSessionsKey) {
  host->setRecord(record("s-1", true));
  viewer->follow(Found{record("s-1", true), "asked", std::nullopt});

  EXPECT_EQ(host->viewing(), "s-1");
  EXPECT_EQ(host->reading(), std::optional<std::string>("s-1"));
  ASSERT_TRUE(host->viewed());
  EXPECT_TRUE(host->focused());
  ASSERT_FALSE(host->focusCalls().empty());
  EXPECT_EQ(host->focusCalls()[0], (FocusCall{"model", "Waiting for the model", std::nullopt}));
  EXPECT_EQ(host->repaints(), 1);
  EXPECT_GE(host->footers(), 1);
  const std::vector<Said> want = {
      {"Finder · asked · Look things up", View::BOTH, "s-1"},
      {"What you write here goes to Finder, into its turn, where it reads it at its next step - "
       "Enter or Ctrl+S. Ctrl+T, Enter goes back to this chat.",
       View::BOTH, "s-1"},
      {"", View::BOTH, "s-1"}};
  std::vector<Said> said = host->said();
  said.resize(std::min<size_t>(said.size(), 3));
  EXPECT_EQ(said, want);
  EXPECT_EQ(viewer->shown("s-1"), std::optional<int64_t>(0));
}

TEST_F(SessionViewerTest, HeaderWithoutDescriptionAndWithTheConfiguredKeys) {
  host->sendNowKey = "Ctrl+G";
  host->sessionsKey = "Ctrl+K";
  host->setRecord(record("s-1", false, "  "));
  viewer->follow(Found{record("s-1", false, "  "), "@agent", "c-1"});
  ASSERT_GE(host->said().size(), 2u);
  EXPECT_EQ(host->said()[0].text, "Finder · @agent");
  EXPECT_EQ(host->said()[1].text,
            "What you write here goes to Finder, into its turn, where it reads it at its next step "
            "- Enter or Ctrl+G. Ctrl+K, Enter goes back to this chat.");
  // Not working: no focus line.
  EXPECT_EQ(host->focusCalls()[0], (FocusCall{std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(SessionViewerTest, LinesComeAsTheLogGrowsAndTheThoughtWaits) {
  host->setRecord(record("s-1", true));
  host->setLog("s-1", {line("USER", "Go"), line("THINKING", "Hmm")});
  viewer->follow(Found{record("s-1", true), "asked", std::nullopt});
  ASSERT_TRUE(host->waitFor([&] { return host->queryCount("Events s-1 1000") >= 3; }));
  EXPECT_EQ(countSaid("USER: Go"), 1u);
  EXPECT_EQ(countSaid("THINKING: Hmm"), 0u) << "a thought still being written is held back";
  EXPECT_EQ(host->lastFocus()->text, std::optional<std::string>("Thinking"));

  // More follows: the thought prints, then the new line.
  host->setLog("s-1", {line("USER", "Go"), line("THINKING", "Hmm"), line("AGENT", "Done")});
  ASSERT_TRUE(host->waitFor([&] { return countSaid("AGENT: Done") == 1; }));
  // The session stops: nothing is held back any more.
  host->setLog("s-1", {line("USER", "Go"), line("THINKING", "Hmm"), line("AGENT", "Done"),
                       line("THINKING", "Last")});
  host->setRecord(record("s-1", false));
  ASSERT_TRUE(host->waitFor([&] { return countSaid("THINKING: Last") == 1; }));
  ASSERT_TRUE(host->waitFor([&] {
    return host->lastFocus() == FocusCall{std::nullopt, std::nullopt, std::nullopt};
  }));
  std::this_thread::sleep_for(100ms);

  const std::vector<std::string> want = {"Finder · asked · Look things up",
                                         host->said()[1].text,
                                         "",
                                         "USER: Go",
                                         "THINKING: Hmm",
                                         "AGENT: Done",
                                         "THINKING: Last"};
  EXPECT_EQ(saidUnder("s-1"), want);
  EXPECT_EQ(host->said().size(), want.size()) << "every line under the session's key";
  EXPECT_EQ(viewer->shown("s-1"), std::optional<int64_t>(4));
  EXPECT_FALSE(host->viewed()->working());
}

TEST_F(SessionViewerTest, UnknownKindsCountAsShownAndAShrinkingLogPrintsNothing) {
  host->setRecord(record("s-1", true));
  host->setLog("s-1", {line("NOTE", "aside"), line("USER", "Go")});
  viewer->follow(Found{record("s-1", true), "asked", std::nullopt});
  ASSERT_TRUE(host->waitFor([&] { return viewer->shown("s-1") == 2; }));
  host->setLog("s-1", {line("USER", "Other")});
  const size_t before = host->queryCount("Events s-1 1000");
  ASSERT_TRUE(host->waitFor([&] { return host->queryCount("Events s-1 1000") >= before + 2; }));
  EXPECT_EQ(countSaid("USER: Go"), 1u);
  EXPECT_EQ(countSaid("USER: Other"), 0u);
  EXPECT_EQ(countSaid("NOTE: aside"), 0u);
  EXPECT_EQ(viewer->shown("s-1"), std::optional<int64_t>(2));
}

TEST_F(SessionViewerTest, EachPollAsksForTheLogTheWritingAndTheRecord) {
  host->setRecord(record("s-1", true));
  viewer->follow(Found{record("s-1", true), "asked", std::nullopt});
  ASSERT_TRUE(host->waitFor([&] { return host->queries().size() >= 6; }));
  std::vector<std::string> q = host->queries();
  q.resize(6);
  EXPECT_EQ(q, (std::vector<std::string>{"Events s-1 1000", "Writing s-1", "Session s-1",
                                         "Events s-1 1000", "Writing s-1", "Session s-1"}));
}

TEST_F(SessionViewerTest, LeavingTheViewStopsTheFollower) {
  host->setRecord(record("s-1", true));
  host->setLog("s-1", {line("USER", "Go")});
  viewer->follow(Found{record("s-1", true), "asked", std::nullopt});
  ASSERT_TRUE(host->waitFor([&] { return countSaid("USER: Go") == 1; }));
  host->showMain();
  std::this_thread::sleep_for(200ms);
  const size_t asked = host->queries().size();
  host->setLog("s-1", {line("USER", "Go"), line("AGENT", "Later")});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host->queries().size(), asked);
  EXPECT_EQ(countSaid("AGENT: Later"), 0u);
}

TEST_F(SessionViewerTest, ReopeningPrintsNoHeaderAndOnlyLaterLines) {
  host->setRecord(record("s-1", true));
  host->setLog("s-1", {line("USER", "Go")});
  viewer->follow(Found{record("s-1", true), "asked", std::nullopt});
  ASSERT_TRUE(host->waitFor([&] { return countSaid("USER: Go") == 1; }));
  host->showMain();
  host->setLog("s-1", {line("USER", "Go"), line("AGENT", "Later")});
  viewer->follow(Found{record("s-1", true), "asked", std::nullopt});
  ASSERT_TRUE(host->waitFor([&] { return countSaid("AGENT: Later") == 1; }));
  EXPECT_EQ(countSaid("Finder · asked · Look things up"), 1u);
  EXPECT_EQ(countSaid("USER: Go"), 1u);
}

TEST_F(SessionViewerTest, OnlyTheNewestFollowerPrintsWhenTheSessionIsReopenedAtOnce) {
  // Long pauses: the first follower is asleep when the session is opened again.
  auto slow = std::make_shared<SessionViewer>(host, 400);
  host->setRecord(record("s-1", true));
  host->setLog("s-1", {line("USER", "Go")});
  for (int round = 0; round < 5; ++round) {
    slow->follow(Found{record("s-1", true), "asked", std::nullopt});
    host->showMain();
  }
  slow->follow(Found{record("s-1", true), "asked", std::nullopt});
  // The log grows after the line already there: a follower that printed
  // "Go" in between must not take a later line's place for it.
  std::vector<SessionLine> log{line("USER", "Go")};
  for (int i = 0; i < 20; ++i) {
    log.push_back(line("USER", "line " + std::to_string(i)));
    host->setLog("s-1", log);
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(host->waitFor([&] { return countSaid("USER: line 19") == 1; }));
  std::this_thread::sleep_for(900ms);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(countSaid("USER: line " + std::to_string(i)), 1u) << i;
  EXPECT_EQ(countSaid("USER: Go"), 1u);
  slow->close();
}

TEST_F(SessionViewerTest, SideConversationPrintsItsHistoryOnceUnderItsKeyThenOnlyPolls) {
  host->setRecord(record("s-scout", false));
  host->histories["c-scout"] = {Message("user", "hi", std::nullopt, std::nullopt, std::nullopt),
                                Message("assistant", "hello", std::nullopt, std::nullopt,
                                        std::nullopt)};
  viewer->follow(Found{record("s-scout", false), "@agent", "c-scout"});
  ASSERT_TRUE(host->waitFor([&] { return host->queryCount("Session s-scout") >= 3; }));
  EXPECT_EQ(host->queryCount("ChatMessages c-scout"), 1u);
  EXPECT_EQ(host->historyKeys(), (std::vector<std::optional<std::string>>{"s-scout"}));
  EXPECT_EQ(saidUnder("s-scout").back(), "history: hello");
  for (const std::string& q : host->queries())
    EXPECT_TRUE(q == "Session s-scout" || q == "ChatMessages c-scout") << q;
  EXPECT_EQ(viewer->shown("s-scout"), std::optional<int64_t>(-1));

  // Opened again later: the history is not printed again.
  host->showMain();
  viewer->follow(Found{record("s-scout", false), "@agent", "c-scout"});
  const size_t polls = host->queryCount("Session s-scout");
  ASSERT_TRUE(host->waitFor([&] { return host->queryCount("Session s-scout") >= polls + 2; }));
  EXPECT_EQ(host->queryCount("ChatMessages c-scout"), 1u);
}

TEST_F(SessionViewerTest, AServerThatFailsEverythingLeavesTheViewOpenAndSilent) {
  host->everythingFails = true;
  viewer->follow(Found{record("s-1", true), "asked", std::nullopt});
  ASSERT_TRUE(host->waitFor([&] { return host->queryCount("Events s-1 1000") >= 4; }));
  EXPECT_EQ(host->viewing(), "s-1");
  EXPECT_EQ(host->said().size(), 3u) << "only the header";
  ASSERT_TRUE(host->viewed());
  EXPECT_TRUE(host->viewed()->working()) << "a missing record keeps the last one";
}

TEST_F(SessionViewerTest, CloseWakesASleepingFollower) {
  auto sleepy = std::make_shared<SessionViewer>(host, 60'000);
  host->setRecord(record("s-1", true));
  sleepy->follow(Found{record("s-1", true), "asked", std::nullopt});
  ASSERT_TRUE(host->waitFor([&] { return host->queryCount("Session s-1") >= 1; }));
  const auto before = std::chrono::steady_clock::now();
  sleepy->close();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
  // Following after the close-down starts nothing.
  const size_t asked = host->queries().size();
  sleepy->follow(Found{record("s-1", true), "asked", std::nullopt});
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(host->queries().size(), asked);
}

// ---- the focus line ----

SessionWriting writing(std::optional<std::string> tool, int32_t chars,
                       std::optional<int64_t> since = std::nullopt,
                       std::optional<int64_t> total = std::nullopt,
                       std::optional<int64_t> cached = std::nullopt,
                       std::optional<int64_t> processed = std::nullopt) {
  return SessionWriting(std::move(tool), chars, since, total, cached, processed);
}

TEST_F(SessionViewerTest, FocusLineRules) {
  struct Case {
    std::string what;
    std::optional<SessionWriting> writing;
    std::optional<SessionLine> last;
    int32_t count;
    FocusCall want;
  };
  const std::optional<SessionLine> none;
  const std::vector<Case> cases = {
      {"1: the prompt read, before a named tool",
       writing("read_file", 12, 1000, 2000, 1500, 500), line("THINKING", "x"), 3,
       {"reading", "Reading the prompt 25% · 2.0k tokens, 1.5k cached", 1000}},
      {"1: absent figures count 0", writing(std::nullopt, 0, std::nullopt, 3, std::nullopt, std::nullopt),
       none, 0, {"reading", "Reading the prompt 0% · 3 tokens, 0 cached", std::nullopt}},
      {"1 needs a total of at least 1", writing(std::nullopt, 0, 5, 0, 0, 0), none, 0,
       {"model", "Waiting for the model", std::nullopt}},
      {"2: a tool being prepared", writing("write_file", 40, 2000), line("USER", "x"), 1,
       {"writing:write_file", "Preparing a tool call: write_file · 40 chars", 2000}},
      {"3: the answer being written", writing(std::nullopt, 120, 3000), none, 0,
       {"writing-answer", "Writing the answer · 120 chars", 3000}},
      {"4: a running tool named by its actor", writing(std::nullopt, 0),
       line("TOOL", "{\"path\":\"a.txt\"}", "read_file"), 5,
       {"call:5", "Running read_file: a.txt", std::nullopt}},
      {"4: an unnamed running tool", std::nullopt, line("TOOL", "{\"command\":\"ls -l\"}", "  "), 7,
       {"call:7", "Running tool: ls -l", std::nullopt}},
      {"a finished tool waits for the model", std::nullopt,
       line("TOOL", "{}", "read_file", "done"), 4, {"model", "Waiting for the model", std::nullopt}},
      {"5: thinking", std::nullopt, line("THINKING", "hmm"), 9,
       {"thinking:9", "Thinking", std::nullopt}},
      {"6: anything else", std::nullopt, line("AGENT", "hi"), 2,
       {"model", "Waiting for the model", std::nullopt}},
      {"6: no writing and no line", std::nullopt, none, 0,
       {"model", "Waiting for the model", std::nullopt}},
  };
  host->view(record("s-1", true));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host->writing = c.writing;
    viewer->followedPhase("s-1", c.last, c.count);
    EXPECT_EQ(host->lastFocus(), std::optional<FocusCall>(c.want));
    EXPECT_TRUE(host->focusDetail().empty());
  }
}

TEST_F(SessionViewerTest, NoFocusLineOnceTheRecordStopsWorking) {
  host->view(record("s-1", false));
  host->writing = writing("read_file", 10, 1, 2000, 0, 0);
  viewer->followedPhase("s-1", line("THINKING", "x"), 1);
  EXPECT_EQ(host->lastFocus(), (FocusCall{std::nullopt, std::nullopt, std::nullopt}));
}

TEST_F(SessionViewerTest, UnfoldedThinkingShowsItsLastFourRows) {
  host->view(record("s-1", true));
  host->isUnfolded = true;
  host->columns = 14;  // rows of 10 columns
  viewer->followedPhase("s-1", line("THINKING", "one\ntwo\nthree\nfour\nfive\nsix"), 1);
  EXPECT_EQ(host->focusDetail(),
            (std::vector<std::string>{"  │ three", "  │ four", "  │ five", "  │ six"}));
  host->isUnfolded = false;
  viewer->followedPhase("s-1", line("THINKING", "one\ntwo"), 1);
  EXPECT_TRUE(host->focusDetail().empty());
}

TEST_F(SessionViewerTest, OutsideTextInTheFocusLineIsMadeSafe) {
  host->view(record("s-1", true));
  host->writing = writing("to\x1bol", 3);
  viewer->followedPhase("s-1", std::nullopt, 0);
  EXPECT_EQ(host->lastFocus()->text, std::optional<std::string>("Preparing a tool call: to␛ol · 3 chars"));
  host->writing.reset();
  viewer->followedPhase("s-1", line("TOOL", "{\"command\":\"a\\u001bb\"}", "r\x1bun"), 1);
  EXPECT_EQ(host->lastFocus()->text, std::optional<std::string>("Running r␛un: a␛b"));
}

}  // namespace
}  // namespace lumeda
