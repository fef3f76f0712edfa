// /rules: the lists in their order, the defaults, a pattern the policy
// could not use, and outside text made safe.

#include "commands/RulesDisplay.h"

#include <gtest/gtest.h>

#include "FakeSession.h"

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;
using test::FakeSession;

TEST(RulesDisplayTest, TheListsTheOrderAndTheProblems) {
  FakeSession session;
  session.setConfig(Config().copy([](Config& c) {
    c.commands = CommandRules({"^git status$", "^ls\\b"}, {}, {"("});
  }));
  session.problems = {"The deny rule ( is skipped: missing closing parenthesis.",
                      "Another \x1b[31mproblem"};
  RulesDisplay::showRules(session);
  EXPECT_EQ(session.lines(),
            (Lines{"Local command rules - PCRE2 regular expressions found in the command line; "
                   "first match wins.",
                   "  deny", "    (", "  ask  (none)", "  allow", "    ^git status$", "    ^ls\\b",
                   "Order: deny, ask, the ask mode, allow, then sudo and the agent's 'dangerous' "
                   "are asked about. In " +
                       session.store().path().string() + ".",
                   "The deny rule ( is skipped: missing closing parenthesis.",
                   "Another \u241b[31mproblem"}));
}

TEST(RulesDisplayTest, WithoutRulesOfOnesOwnAskHoldsTheDefaults) {
  FakeSession session;
  const Lines lines = RulesDisplay::lines(session);
  const std::vector<std::string>& asks = CommandRules::DEFAULT_ASK();
  ASSERT_FALSE(asks.empty());
  EXPECT_EQ(lines[1], "  deny  (none)");
  EXPECT_EQ(lines[2], "  ask");
  for (size_t i = 0; i < asks.size(); ++i) EXPECT_EQ(lines[3 + i], "    " + asks[i]);
  EXPECT_EQ(lines[3 + asks.size()], "  allow  (none)");
  EXPECT_EQ(lines.size(), asks.size() + 5);
}

TEST(RulesDisplayTest, PatternsInTheCodeColour) {
  FakeSession session(ColourDepth::TRUE);
  session.setConfig(Config().copy([](Config& c) { c.commands = CommandRules({"^ls"}, {}, {}); }));
  const Theme& t = session.theme();
  const Lines lines = RulesDisplay::lines(session);
  EXPECT_EQ(lines[0], t.bold("Local command rules") +
                          t.muted(" - PCRE2 regular expressions found in the command line; first "
                                  "match wins."));
  EXPECT_EQ(lines[1], "  " + t.accent("deny") + t.muted("  (none)"));
  EXPECT_EQ(lines[4], "    " + t.code("^ls"));
}

}  // namespace
}  // namespace lumeda
