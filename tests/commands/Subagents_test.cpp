// /subagents on a fake session: its rows, labels, numbers, the chooser, and
// what a row prints; the view stays as it was.

#include "commands/Subagents.h"

#include <gtest/gtest.h>

#include "FakeSessionsHost.h"

namespace lumeda {
namespace {

using test::FakeSessionsHost;

Subagent record(std::string id, std::string agent, bool active, std::optional<std::string> cost,
                std::string about) {
  return Subagent(std::move(id), std::move(agent), std::move(about), active, 1, 12345, 678,
                  std::move(cost), active);
}

SideChat side(std::string agent, std::optional<std::string> chat, bool running) {
  SideChat s;
  s.agent = std::move(agent);
  s.sessionId = chat ? std::optional<std::string>("s-" + *chat) : std::nullopt;
  s.chatId = std::move(chat);
  s.chatTitle = "Scouting\nthe area";
  s.usage = Usage(1500, 20, 0, 0.5);
  s.running = running;
  return s;
}

struct SubagentsTest : ::testing::Test {
  std::shared_ptr<FakeSessionsHost> host = std::make_shared<FakeSessionsHost>();
  Subagents subagents{host};

  void world() {
    host->mainId = "s-main";
    host->family = {record("s-1", "Finder", false, "$0.01", "Find files"),
                    record("s-2", "Runner", true, std::nullopt, "Run the tests")};
    host->sides = {side("Scout", "c-scout", false), side("Never", std::nullopt, false),
                   side("Busy", "c-busy", true)};
    host->histories["c-scout"] = {
        Message("user", "hi", std::nullopt, std::nullopt, std::nullopt)};
  }
};

TEST_F(SubagentsTest, NoneYetSaysSo) {
  subagents.subagents(std::nullopt);
  EXPECT_EQ(host->saidTexts(),
            std::vector<std::string>{
                "No subagents in this conversation yet: none was asked, and no @agent message was "
                "sent."});
  EXPECT_TRUE(host->chosen().empty());
  EXPECT_TRUE(host->queries().empty()) << "no session: no family query";
}

TEST_F(SubagentsTest, RowsSubagentsFirstThenSideConversationsWithAChat) {
  world();
  std::vector<Listed> rows = subagents.listed();
  ASSERT_EQ(rows.size(), 4u);
  struct Want {
    std::string label, agent, about, status, tokens;
  };
  const Want want[] = {{"asked", "Finder", "Find files", "answered", "↑12k ↓678 · $0.01"},
                       {"asked", "Runner", "Run the tests", "running", "↑12k ↓678"},
                       {"@", "Scout", "Scouting\nthe area", "answered", "↑1.5k ↓20"},
                       {"@", "Busy", "Scouting\nthe area", "running", "↑1.5k ↓20"}};
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i].label, want[i].label);
    EXPECT_EQ(rows[i].agent, want[i].agent);
    EXPECT_EQ(rows[i].about, want[i].about);
    EXPECT_EQ(rows[i].status, want[i].status);
    EXPECT_EQ(rows[i].tokens, want[i].tokens);
  }
  EXPECT_EQ(rows.size(), subagents.rows());
}

TEST_F(SubagentsTest, SideConversationsAloneWithoutASession) {
  host->sides = {side("Scout", "c-scout", false)};
  std::vector<Listed> rows = subagents.listed();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].agent, "Scout");
  EXPECT_EQ(host->queryCount("Family s-main"), 0u);
}

TEST_F(SubagentsTest, ChooserLabelsAndAChoicePrintsTheRecord) {
  world();
  host->choice = 1;
  subagents.subagents(std::nullopt);
  ASSERT_EQ(host->chosen().size(), 1u);
  const test::Chosen c = host->chosen()[0];
  EXPECT_EQ(c.title, "Subagents");
  EXPECT_EQ(c.start, 0);
  EXPECT_EQ(c.closeKey, std::nullopt);
  EXPECT_EQ(c.labels, (std::vector<std::string>{
                          "Finder answered · ↑12k ↓678 · $0.01 · Find files",
                          "Runner running · ↑12k ↓678 · Run the tests",
                          "Scout (@) answered · ↑1.5k ↓20 · Scouting the area",
                          "Busy (@) running · ↑1.5k ↓20 · Scouting the area"}));
  EXPECT_EQ(host->saidTexts(), std::vector<std::string>{"Runner - Run the tests"});
  EXPECT_EQ(host->printedSessions(), std::vector<std::string>{"s-2"});
}

TEST_F(SubagentsTest, LeavingTheChooserPrintsNothing) {
  world();
  subagents.subagents(std::nullopt);
  EXPECT_TRUE(host->said().empty());
  EXPECT_TRUE(host->printedSessions().empty());
}

TEST_F(SubagentsTest, ANumberPicksWithoutTheChooserAndTheViewStays) {
  world();
  host->setViewing("s-other");
  host->setReading("s-other");
  subagents.subagents("3");
  EXPECT_TRUE(host->chosen().empty());
  EXPECT_EQ(host->saidTexts(),
            (std::vector<std::string>{"Scout - Scouting the area", "history: hi"}));
  for (const test::Said& s : host->said()) EXPECT_EQ(s.key, "s-other");
  EXPECT_EQ(host->historyKeys(), std::vector<std::optional<std::string>>{std::nullopt});
  EXPECT_EQ(host->viewing(), "s-other");
  EXPECT_EQ(host->reading(), std::optional<std::string>("s-other"));
}

TEST_F(SubagentsTest, BadNumbersNameTheArgument) {
  world();
  for (std::string bad : {"5", "two", "0", "-1", "1.5", "", "99999999999999999999"}) {
    SCOPED_TRACE(bad);
    try {
      subagents.subagents(bad);
      ADD_FAILURE() << "no failure";
    } catch (const LumedaException& e) {
      EXPECT_EQ(std::string(e.what()), "There is no subagent " + bad + ".");
    }
  }
  EXPECT_TRUE(host->said().empty());
  EXPECT_TRUE(host->chosen().empty());
}

TEST_F(SubagentsTest, FamilyRefusalEndsTheCommandBeforeAnythingPrints) {
  world();
  host->familyFails = true;
  EXPECT_THROW(subagents.subagents(std::nullopt), LumedaException);
  EXPECT_THROW(subagents.rows(), LumedaException);
  EXPECT_TRUE(host->said().empty());
}

TEST_F(SubagentsTest, LabelColoursAndSafeText) {
  Theme theme({}, ColourDepth::TRUE);
  Listed running{"asked", "Fi\x1bnder", "Find", "running", "↑1 ↓2", nullptr};
  EXPECT_EQ(Subagents::label(running, theme),
            theme.text("Fi␛nder") + " " + theme.warning("running") + theme.muted(" · ↑1 ↓2 · Find"));
  Listed answered{"@", "Scout", "a\tb", "answered", "↑1 ↓2", nullptr};
  EXPECT_EQ(Subagents::label(answered, theme),
            theme.text("Scout") + theme.muted(" (@)") + " " + theme.success("answered") +
                theme.muted(" · ↑1 ↓2 · a b"));
}

}  // namespace
}  // namespace lumeda
