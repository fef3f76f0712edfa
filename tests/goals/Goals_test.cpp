#include "goals/Goals.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "render/Theme.h"

namespace lumeda {
namespace {

const std::string SAY_WHEN =
    "Say when it is done: /goal <what> until <condition> [max <n>] [reviewer <model>]";
const std::string RANGE = "max is between 1 and 100.";

TEST(GoalsParseTest, Table) {
  struct Case {
    const char* typed;
    const char* goal;
    const char* condition;
    std::optional<int32_t> max;
    std::optional<std::string> reviewer;
  };
  const Case cases[] = {
      {"ship the release until CI is green", "ship the release", "CI is green", {}, {}},
      {"A UNTIL b MAX 7", "A", "b", 7, {}},
      {"a until b reviewer m1 max 3", "a", "b", 3, "m1"},
      {"a until b max 3 reviewer m1", "a", "b", 3, "m1"},
      {"a until b max 3 max 5", "a", "b", 3, {}},
      {"a until b max 100", "a", "b", 100, {}},
      {"a until b max 1", "a", "b", 1, {}},
      {"  x until b", "x", "b", {}, {}},
      {"a until max 5", "a", "max 5", {}, {}},
      {"a until b until c", "a", "b until c", {}, {}},
      {"a until b reviewer 'Model X'", "a", "b", {}, "Model X"},
      {"a until b reviewer \"Big Model\" max 2", "a", "b", 2, "Big Model"},
      {"a until b REVIEWER \"'q'\"", "a", "b", {}, "q"},
      {"a\tuntil\nb\tmax\n4", "a", "b", 4, {}},
      {"fix it until tests pass max 007 ", "fix it", "tests pass", 7, {}},
      {"a until b reviewer 2", "a", "b", {}, "2"},
      // A reviewer's name does not run over a line feed: the clause stays
      // in the condition.
      {"a until b reviewer Big\nModel", "a", "b reviewer Big\nModel", {}, {}},
      {"a until b reviewer Big\nModel max 3", "a", "b reviewer Big\nModel", 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    GoalRequest want(c.goal, c.condition, c.max, c.reviewer);
    EXPECT_EQ(Goals::parse(c.typed), want);
  }
}

TEST(GoalsParseTest, RefusalsSayWhatIsMissing) {
  struct Case {
    const char* typed;
    const std::string& message;
  };
  const Case cases[] = {
      {"", SAY_WHEN},
      {"just do it", SAY_WHEN},
      {"until b", SAY_WHEN},
      {"a untilb", SAY_WHEN},
      {"\t until b", SAY_WHEN},
      {"a until b max 0", RANGE},
      {"a until b max 101", RANGE},
      {"a until b max 99999999999", RANGE},
      {"a until b max 2147483648", RANGE},
      {"a until b reviewer x max 0", RANGE},
  };
  // The goal and condition refusals guard texts that trimming and the
  // white space the until needs already rule out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    try {
      GoalRequest got = Goals::parse(c.typed);
      ADD_FAILURE() << "parsed as " << got;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.message);
    }
  }
}

TEST(GoalsParseTest, TextForm) {
  EXPECT_EQ(Goals::parse("a until b").toString(),
            "GoalRequest(goal=a, condition=b, max=null, reviewer=null)");
}

// Colours chosen by the test so the expected bytes are written out here.
const Theme::Overrides COLOURS = {{"accent", "#010101"},  {"muted", "#020202"},
                                  {"success", "#030303"}, {"warning", "#040404"},
                                  {"danger", "#050505"}};

std::string sgr(int n, const std::string& text) {
  return "\x1b[38;2;" + std::to_string(n) + ";" + std::to_string(n) + ";" + std::to_string(n) +
         "m" + text + "\x1b[0m";
}

TEST(GoalsVerdictTest, OneRowPerStatus) {
  Theme theme(COLOURS, ColourDepth::TRUE);
  const std::string head = sgr(1, "◆ Goal") + sgr(2, " · iteration 2 of 5 · ");
  struct Case {
    const char* status;
    std::string word;
  };
  const Case cases[] = {
      {"MET", sgr(3, "met")},
      {"EXHAUSTED", sgr(5, "out of iterations")},
      {"RUNNING", sgr(4, "not met yet")},
      {"STOPPED", sgr(2, "stopped")},
      {"PAUSED", sgr(2, "paused")},
      {"ODD\x1b[2J", sgr(2, "odd␛[2j")},
      {"TWO\nLINES\t\r", sgr(2, "two lines")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    GoalState state("g", "c", 2, 5, c.status, std::nullopt);
    EXPECT_EQ(Goals::verdictLine(state, theme), head + c.word);
  }
}

TEST(GoalsVerdictTest, FeedbackAndMaximum) {
  Theme theme(COLOURS, ColourDepth::TRUE);
  GoalState endless("g", "c", 2, std::nullopt, "RUNNING", std::string("   \n"));
  EXPECT_EQ(Goals::verdictLine(endless, theme),
            sgr(1, "◆ Goal") + sgr(2, " · iteration 2 of ∞ · ") + sgr(4, "not met yet"));

  GoalState fed("g", "c", 1, 3, "RUNNING", std::string("a\n\tb"));
  EXPECT_EQ(Goals::verdictLine(fed, theme), sgr(1, "◆ Goal") + sgr(2, " · iteration 1 of 3 · ") +
                                                sgr(4, "not met yet") + sgr(2, " - ") + "a b");

  Theme plain(COLOURS, ColourDepth::NONE);
  GoalState met("g", "c", 3, 3, "MET", std::string("all green \x07"));
  EXPECT_EQ(Goals::verdictLine(met, plain), "◆ Goal · iteration 3 of 3 · met - all green ␇");
}

}  // namespace
}  // namespace lumeda
