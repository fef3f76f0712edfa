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

TEST(SlashCommandsTable, CommandsAliasesAndNames) {
  ASSERT_EQ(SlashCommands::COMMANDS.size(), 30u);
  ASSERT_EQ(SlashCommands::ALIASES.size(), 10u);
  ASSERT_EQ(SlashCommands::NAMES.size(), 40u);
  EXPECT_EQ(SlashCommands::COMMANDS.front(),
            (SlashCommand{"agent", "[name]", "List the workspace's agents, or switch to one"}));
  EXPECT_EQ(SlashCommands::COMMANDS[9],
            (SlashCommand{"sessions", std::nullopt,
                          "Every session of this chat - its own and its agents' - and read one "
                          "here (Ctrl+T)"}));
  EXPECT_EQ(SlashCommands::COMMANDS[11].argument,
            "<what> until <condition> [max <n>] [reviewer <model>] | stop");
  EXPECT_EQ(SlashCommands::COMMANDS.back(),
            (SlashCommand{"quit", std::nullopt, "Leave (also Ctrl+D)"}));
  const std::vector<std::string_view> order = {
      "agent", "skill", "attach", "detach", "copy-image", "open", "thinking", "effort",
      "subagents", "sessions", "review", "goal", "answer", "voice", "usage", "resume", "clear",
      "workspace", "mode", "theme", "config", "rules", "lmda-web-chat", "lmda-web-session",
      "lmda-web-agent-settings", "paste", "update", "version", "help", "quit"};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(SlashCommands::COMMANDS[i].name, order[i]);
    EXPECT_EQ(SlashCommands::NAMES[i], order[i]);
  }
  const std::vector<std::pair<std::string_view, std::string_view>> aliases = {
      {"exit", "quit"},           {"agents", "agent"},
      {"workspaces", "workspace"}, {"skills", "skill"},
      {"chats", "resume"},        {"talk", "voice"},
      {"copy-picture", "copy-image"}, {"lmdaweb-chat", "lmda-web-chat"},
      {"lmdaweb-session", "lmda-web-session"},
      {"lmdaweb-agent-settings", "lmda-web-agent-settings"}};
  for (size_t i = 0; i < aliases.size(); ++i) {
    EXPECT_EQ(SlashCommands::ALIASES[i], aliases[i]);
    EXPECT_EQ(SlashCommands::NAMES[30 + i], aliases[i].first);
  }
  // Records compare and hash over every field.
  SlashCommand a{"x", std::nullopt, "s"};
  SlashCommand b{"x", "", "s"};
  EXPECT_NE(a, b);
  EXPECT_EQ(std::hash<Slash>{}(Slash{"help", "me"}), std::hash<Slash>{}(Slash{"help", "me"}));
  EXPECT_NE((Slash{"help", std::nullopt}), (Slash{"help", "me"}));
}

TEST(SlashCommandsParse, Lines) {
  struct Row {
    std::string line;
    std::optional<Slash> expected;
  };
  const std::vector<Row> rows = {
      {"/help", Slash{"help", std::nullopt}},
      {"  /HELP me  ", Slash{"help", "me"}},
      {"/mode\tplan", Slash{"mode", "plan"}},  // a tab ends the name like a blank
      {"/exit", Slash{"quit", std::nullopt}},
      {"/agents Bob", Slash{"agent", "Bob"}},
      {"/Quit", Slash{"quit", std::nullopt}},
      {"/goal tidy up   until done ", Slash{"goal", "tidy up   until done"}},
      {"/review\t --fix main", Slash{"review", "--fix main"}},
      {"/mode \tplan", Slash{"mode", "plan"}},
      {"/", std::nullopt},
      {"help", std::nullopt},
      {"/ help", std::nullopt},
      {"/halp", std::nullopt},
      {"/help/x", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"//help", std::nullopt},
      // Unicode lowering: KELVIN SIGN is a "k", and the argument starts after
      // the word as typed, not after the lowered form's shorter length.
      {"/s\u212Aill review", Slash{"skill", "review"}},
      {"/S\u212AILL x", Slash{"skill", "x"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("line: " + row.line);
    EXPECT_EQ(SlashCommands::parse(row.line), row.expected);
  }
}

TEST(SlashCommandsUnknown, Lines) {
  struct Row {
    std::string line;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"/halp", "halp"},
      {"  /Halp me", "Halp"},  // as typed
      {"/foo_bar-2\tx", "foo_bar-2"},
      {"/Quit", std::nullopt},    // known once lowered
      {"/EXIT now", std::nullopt},  // an alias
      {"/2fa", std::nullopt},     // starts with a digit
      {"/help/x", std::nullopt},  // the name must end at white space or the end
      {"/halp/x", std::nullopt},
      {"/", std::nullopt},
      {"halp", std::nullopt},
      {"/ halp", std::nullopt},
      {"/hälp", std::nullopt},  // a letter beyond ASCII is no word character
      {"/-x", std::nullopt},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("line: " + row.line);
    EXPECT_EQ(SlashCommands::unknown(row.line), row.expected);
  }
}

TEST(SlashCommandsNearest, Names) {
  struct Row {
    std::string typed;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"halp", "help"},                // distance 1
      {"hlep", "help"},                // distance 2
      {"HLEP", "help"},                // lowered first
      {"lmda-web", "lmda-web-chat"},   // distance 5, but it starts with what was typed
      {"upd", std::nullopt},           // open, mode, update, quit at 3; open wins and is no prefix
      {"qiut", "quit"},
      {"sesions", "sessions"},
      {"exitt", std::nullopt},         // aliases are no candidates
      {"workspaces", "workspace"},
      {"zzzzzzzz", std::nullopt},
      {"lmda-web-agent-setting", "lmda-web-agent-settings"},
      {std::string(26, 'a'), std::nullopt},
      {"lmda-web-agent-settingsxx", "lmda-web-agent-settings"},  // 25: still looked at
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("typed: " + row.typed);
    EXPECT_EQ(SlashCommands::nearest(row.typed), row.expected);
  }
}

TEST(SlashCommandsNearest, PastedNameIsAnsweredAtOnce) {
  // A pasted line of megabytes gets no hint and costs no table.
  const std::string huge(10 * 1024 * 1024, 'a');
  EXPECT_EQ(SlashCommands::nearest(huge), std::nullopt);
  EXPECT_EQ(SlashCommands::unknown("/" + huge), huge);
  EXPECT_EQ(SlashCommands::parse("/" + huge + " x"), std::nullopt);
  // 26 letters that each take two bytes are 26 characters too.
  std::string wide;
  for (int i = 0; i < 26; ++i) wide += "\u00e9";
  EXPECT_EQ(SlashCommands::nearest(wide), std::nullopt);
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
