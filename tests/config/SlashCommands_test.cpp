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
