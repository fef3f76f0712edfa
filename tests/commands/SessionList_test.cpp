// The session list on a fake session: its rows and their order, the labels,
// which row reads, the chooser's start and leave key, and what the choice
// and the failures do.

#include "commands/SessionList.h"

#include <gtest/gtest.h>

#include "FakeSessionsHost.h"

namespace lumeda {
namespace {

using test::FakeSessionsHost;

Subagent record(std::string id, std::string agent, bool active, bool working = false,
                std::optional<std::string> cost = std::nullopt, std::string about = "About it",
                int64_t in = 1200, int64_t out = 34) {
  return Subagent(std::move(id), std::move(agent), std::move(about), active, 1, in, out,
                  std::move(cost), working);
}

SideChat side(std::string agent, std::optional<std::string> session, std::optional<std::string> chat) {
  SideChat s;
  s.agent = std::move(agent);
  s.sessionId = std::move(session);
  s.chatId = std::move(chat);
  s.chatTitle = "Side talk";
  return s;
}

struct SessionListTest : ::testing::Test {
  std::shared_ptr<FakeSessionsHost> host = std::make_shared<FakeSessionsHost>();
  // A pause long enough that a follower polls once in a test.
  std::shared_ptr<SessionViewer> viewer = std::make_shared<SessionViewer>(host, 60'000);
  SessionList list{host, viewer};

  void SetUp() override {
    host->mainId = "s-main";
    host->records.insert_or_assign("s-main", record("s-main", "Coder", true, true, "$0.02", "Main chat", 12345, 678));
  }
  void TearDown() override { viewer->close(); }
};

TEST_F(SessionListTest, NoSessionYetFailsAndTheKeyWarns) {
  host->mainId.reset();
  try {
    list.sessions();
    FAIL() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "There is no session yet: it starts with your first message.");
  }
  EXPECT_TRUE(host->said().empty());
  EXPECT_TRUE(host->queries().empty());

  list.sessionsByKey();
  EXPECT_EQ(host->saidTexts(),
            std::vector<std::string>{"There is no session yet: it starts with your first message."});
}

TEST_F(SessionListTest, KeyWarnsWithTheRefusalOrAPlainSentence) {
  host->familyFails = true;
  list.sessionsByKey();
  host->familyRefusal = "";
  list.sessionsByKey();
  EXPECT_EQ(host->saidTexts(),
            (std::vector<std::string>{"The server refused.", "Could not list the sessions."}));
  EXPECT_TRUE(host->chosen().empty());
}

TEST_F(SessionListTest, FamilyRefusalReachesTheCommandBeforeAnythingShows) {
  host->familyFails = true;
  EXPECT_THROW(list.sessions(), LumedaException);
  EXPECT_TRUE(host->said().empty());
  EXPECT_TRUE(host->chosen().empty());
  // Only the reading mark was settled before the queries.
  EXPECT_EQ(host->readingRoot(), std::optional<std::string>("s-main"));
}

TEST_F(SessionListTest, NothingFoundSaysSoAndCountsNone) {
  host->records.clear();
  host->setSessionCount(5);
  host->sides = {side("Scout", std::nullopt, "c-scout")};
  list.sessions();
  EXPECT_EQ(host->saidTexts(), std::vector<std::string>{"No sessions found for this chat."});
  EXPECT_EQ(host->count(), 0);
  EXPECT_TRUE(host->chosen().empty());
}

TEST_F(SessionListTest, MainFirstThenActiveThenTheRestInTheServersOrder) {
  host->family = {record("s-1", "Finder", false), record("s-2", "Reader", false, false, "$0.01"),
                  record("s-3", "Runner", true, true)};
  host->setRecord(record("s-scout", "Scout", false, false, std::nullopt, "Scouting"));
  host->setRecord(record("s-busy", "Busy", true, true));
  host->sides = {side("Scout", "s-scout", "c-scout"), side("Quiet", std::nullopt, "c-quiet"),
                 side("Gone", "s-gone", "c-gone"), side("Busy", "s-busy", std::nullopt)};
  list.sessions();

  ASSERT_EQ(host->chosen().size(), 1u);
  const test::Chosen c = host->chosen()[0];
  EXPECT_EQ(c.title, "Sessions of this chat · 6, 3 active");
  EXPECT_EQ(c.closeKey, std::optional<int32_t>(20));
  EXPECT_EQ(c.start, 0);
  const std::vector<std::string> want = {
      "● active Coder (main) · reading · ↑12k ↓678 · $0.02 · Main chat",
      "● active Runner (asked) · ↑1.2k ↓34 · About it",
      "● active Busy (@agent) · ↑1.2k ↓34 · About it",
      "○ idle   Finder (asked) · ↑1.2k ↓34 · About it",
      "○ idle   Reader (asked) · ↑1.2k ↓34 · $0.01 · About it",
      "○ idle   Scout (@agent) · ↑1.2k ↓34 · Scouting",
  };
  EXPECT_EQ(c.labels, want);
  EXPECT_EQ(host->count(), 5);
  // Left without a choice: nothing more.
  EXPECT_EQ(host->mains(), 0);
  EXPECT_EQ(host->viewing(), "");
}

TEST_F(SessionListTest, WithoutAMainRecordTheFirstRowReadsAndAllCount) {
  host->records.clear();
  host->family = {record("s-1", "Finder", false), record("s-3", "Runner", true)};
  list.sessions();
  ASSERT_EQ(host->chosen().size(), 1u);
  EXPECT_EQ(host->chosen()[0].labels[0], "● active Runner (asked) · reading · ↑1.2k ↓34 · About it");
  EXPECT_EQ(host->chosen()[0].title, "Sessions of this chat · 2, 1 active");
  EXPECT_EQ(host->count(), 2);
}

TEST_F(SessionListTest, TheFollowedRowReadsAndTheCursorStartsOnTop) {
  host->family = {record("s-1", "Finder", false), record("s-3", "Runner", true)};
  host->setReadingRoot("s-main");
  host->setReading("s-1");
  list.sessions();
  ASSERT_EQ(host->chosen().size(), 1u);
  const auto labels = host->chosen()[0].labels;
  EXPECT_EQ(host->chosen()[0].start, 0);
  EXPECT_EQ(labels[0].find("reading"), std::string::npos);
  EXPECT_NE(labels[2].find(" · reading"), std::string::npos) << labels[2];
}

TEST_F(SessionListTest, ANewMainChatForgetsWhatWasRead) {
  host->family = {record("s-1", "Finder", false)};
  host->setReadingRoot("s-old");
  host->setReading("s-1");
  list.sessions();
  EXPECT_EQ(host->reading(), std::nullopt);
  EXPECT_EQ(host->readingRoot(), std::optional<std::string>("s-main"));
  ASSERT_EQ(host->chosen().size(), 1u);
  EXPECT_NE(host->chosen()[0].labels[0].find(" · reading"), std::string::npos);
  EXPECT_EQ(host->chosen()[0].labels[1].find("reading"), std::string::npos);
}

TEST_F(SessionListTest, TheMainRowGoesBackAndAnotherIsFollowed) {
  host->family = {record("s-1", "Finder", true, true)};
  host->choice = 1;
  list.sessions();
  EXPECT_EQ(host->viewing(), "s-1");
  EXPECT_EQ(host->reading(), std::optional<std::string>("s-1"));
  ASSERT_TRUE(host->viewed());
  EXPECT_EQ(host->viewed()->agent(), "Finder");

  host->choice = 0;
  list.sessions();
  EXPECT_EQ(host->mains(), 1);
  EXPECT_EQ(host->viewing(), "");
}

TEST_F(SessionListTest, OutsideTextIsMadeSafe) {
  Theme plain({}, ColourDepth::NONE);
  Found row{record("s-x", "Bad\x1b[31magent", false, false, "\x1b" "1", "two\nlines"), "asked",
            std::nullopt};
  EXPECT_EQ(SessionList::label(row, false, plain),
            "○ idle   Bad␛[31magent (asked) · ↑1.2k ↓34 · ␛1 · two lines");
}

TEST_F(SessionListTest, LabelsAreColouredPieceByPiece) {
  Theme theme({}, ColourDepth::TRUE);
  Found row{record("s-x", "Finder", true, false, std::nullopt, "Look", 5, 6), "asked", std::nullopt};
  EXPECT_EQ(SessionList::label(row, true, theme),
            theme.success("● active ") + theme.text("Finder") + theme.muted(" (asked)") +
                theme.accent(" · reading") + theme.muted(" · ↑5 ↓6 · Look"));
}

}  // namespace
}  // namespace lumeda
