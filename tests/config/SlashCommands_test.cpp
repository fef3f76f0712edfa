#include "config/SlashCommands.h"

#include <gtest/gtest.h>

namespace lumeda {
namespace {

std::optional<std::string> pickOf(const std::vector<std::string>& items, const std::string& said) {
  return SlashCommands::pick(items, said, [](const std::string& s) { return s; });
}

TEST(SlashCommandsPick, ByNumberOrName) {
  const std::vector<std::string> three = {"Alpha", "alpine", "Beta"};
  struct Row {
    std::string said;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"1", "Alpha"},
      {"2", "alpine"},
      {" 3 ", "Beta"},
      {"+2", "alpine"},
      {"4", std::nullopt},            // beyond the end
      {"0", std::nullopt},            // counted from 1
      {"-1", std::nullopt},           // negative
      {"99999999999", std::nullopt},  // outside 32 bits: not a number, and no name holds it
      {"ALPHA", "Alpha"},             // equal ignoring case wins over two prefixes
      {"alp", std::nullopt},          // two prefixes, two substrings
      {"bet", "Beta"},                // the only prefix
      {"et", "Beta"},                 // the only substring
      {"a", std::nullopt},            // prefix of two
      {"ph", "Alpha"},                // the only substring
      {"x", std::nullopt},
      {"2a", std::nullopt},  // not a whole number, and no name holds it
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("said: " + row.said);
    EXPECT_EQ(pickOf(three, row.said), row.expected);
  }
}

TEST(SlashCommandsPick, EmptyTextIsAPrefixOfEveryName) {
  EXPECT_EQ(pickOf({"only"}, ""), "only");
  EXPECT_EQ(pickOf({"one", "two"}, "  "), std::nullopt);
  EXPECT_EQ(pickOf({}, "1"), std::nullopt);
  // The first equal name wins even when a later one is equal too.
  EXPECT_EQ(pickOf({"dup", "DUP"}, "Dup"), "dup");
}

TEST(SlashCommandsPick, CaseIsIgnoredInEveryAlphabet) {
  // Names as people give their workspaces and agents; the process locale
  // here is the plain "C" one, which knows no letters beyond ASCII.
  const std::vector<std::string> names = {"Équipe", "Δέλτα", "Жук", "straße"};
  struct Row {
    std::string said;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"équipe", "Équipe"},  // equal ignoring case
      {"ÉQUIPE", "Équipe"},
      {"équ", "Équipe"},     // the only prefix
      {"δέλ", "Δέλτα"},
      {"ЖУК", "Жук"},
      {"ук", "Жук"},         // the only substring
      {"STRASSE", std::nullopt},  // one letter is never two
      {"é", "Équipe"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("said: " + row.said);
    EXPECT_EQ(pickOf(names, row.said), row.expected);
  }
  // A name that is not UTF-8 still matches itself.
  EXPECT_EQ(pickOf({"bad\xff", "other"}, "BAD\xff"), "bad\xff");
}

TEST(SlashCommandsPick, NumberNeverFallsBackToNames) {
  // A name that is a number is reached by its position only.
  EXPECT_EQ(pickOf({"7", "8"}, "2"), "8");
  EXPECT_EQ(pickOf({"7", "8"}, "7"), std::nullopt);
}

}  // namespace
}  // namespace lumeda

namespace lumeda {
namespace {

TEST(SlashCommandsParse, ATableHandedInIsAllItKnows) {
  const SlashCommands none;
  EXPECT_EQ(none.parse("/help"), std::nullopt);
  EXPECT_EQ(none.unknown("/help"), "help");
  EXPECT_EQ(none.nearest("help"), std::nullopt);

  const SlashCommands two({{"alpha", "[x]", "First"}, {"beta", std::nullopt, "Second"}},
                          {{"a", "alpha"}, {"b", "beta"}});
  EXPECT_EQ(two.names(), (std::vector<std::string_view>{"alpha", "beta", "a", "b"}));
  EXPECT_EQ(two.parse(" /A  go "), (Slash{"alpha", "go"}));
  EXPECT_EQ(two.parse("/beta"), (Slash{"beta", std::nullopt}));
  EXPECT_EQ(two.parse("/gamma"), std::nullopt);
  EXPECT_EQ(two.unknown("/B"), std::nullopt);
  EXPECT_EQ(two.unknown("/gamma 1"), "gamma");
  EXPECT_EQ(two.nearest("alpa"), "alpha");
  EXPECT_EQ(two.nearest("al"), "alpha");
  // beta is nearer (3 edits) and does not start with it: no proposal.
  EXPECT_EQ(two.nearest("a"), std::nullopt);
  EXPECT_EQ(two.nearest("zzzzz"), std::nullopt);
}

TEST(SlashCommandsDistance, Pairs) {
  struct Row {
    std::string a, b;
    int32_t expected;
  };
  const std::vector<Row> rows = {
      {"", "", 0},
      {"", "abc", 3},
      {"abc", "", 3},
      {"help", "halp", 1},
      {"help", "hlep", 2},
      {"kitten", "sitting", 3},
      {"sitting", "kitten", 3},
      {"lmda-web-chat", "lmda-web", 5},
      {"open", "upd", 3},
      {"update", "upd", 3},
      {"Help", "help", 1},        // compared exactly
      {"h\u00e9lp", "help", 1},   // one character, though two bytes
      {"flaw", "lawn", 2},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.a + " / " + row.b);
    EXPECT_EQ(SlashCommands::distance(row.a, row.b), row.expected);
  }
  // A long text against a name: the same numbers as the full table gives.
  EXPECT_EQ(SlashCommands::distance(std::string(100000, 'a'), "agent"), 99999);
}

}  // namespace
}  // namespace lumeda

namespace lumeda {
namespace {

TEST(SlashCommandsCaseless, PrefixAndEquality) {
  struct Row {
    std::string text, other;
    bool starts, same;
  };
  const std::vector<Row> rows = {
      {"/Help", "/he", true, false},
      {"/help", "/HELP", true, true},
      {"/he", "/help", false, false},
      {"", "", true, true},
      {"abc", "", true, false},
      {"Équipe", "éQU", true, false},
      {"équipe", "ÉQUIPE", true, true},
      {"skill", "s\u212Aill", true, true},  // KELVIN SIGN lowers to "k", one byte from three
      {"s\u212Aill", "SK", true, false},
      {"sk", "s\u212Aill", false, false},
      {"s", "s\u212A", false, false},
      {"bad\xff", "BAD\xff", true, true},
      {"abd", "abc", false, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text + " / " + row.other);
    EXPECT_EQ(SlashCommands::startsCaseless(row.text, row.other), row.starts);
    EXPECT_EQ(SlashCommands::caseless(row.text).starts_with(SlashCommands::caseless(row.other)),
              row.starts);
    EXPECT_EQ(SlashCommands::sameCaseless(row.text, row.other), row.same);
    EXPECT_EQ(SlashCommands::sameCaseless(row.other, row.text), row.same);
  }
}

}  // namespace
}  // namespace lumeda
