// The command table: its rows in display order, the aliases and names the
// parser is made of, the commands that run at once during a turn, and the
// reading of typed lines over the table as the session is handed it.

#include "commands/CommandTable.h"

#include <gtest/gtest.h>

#include "config/SlashCommands.h"

namespace lumeda {
namespace {

const SlashCommands& slash = CommandTable::slash().parser();

TEST(SlashCommandsTable, CommandsAliasesAndNames) {
  ASSERT_EQ(slash.commands().size(), 30u);
  ASSERT_EQ(slash.aliases().size(), 10u);
  ASSERT_EQ(slash.names().size(), 40u);
  EXPECT_EQ(slash.commands().front(),
            (SlashCommand{"agent", "[name]", "List the workspace's agents, or switch to one"}));
  EXPECT_EQ(slash.commands()[9],
            (SlashCommand{"sessions", std::nullopt,
                          "Every session of this chat - its own and its agents' - and read one "
                          "here (Ctrl+T)"}));
  EXPECT_EQ(slash.commands()[11].argument,
            "<what> until <condition> [max <n>] [reviewer <model>] | stop");
  EXPECT_EQ(slash.commands().back(),
            (SlashCommand{"quit", std::nullopt, "Leave (also Ctrl+D)"}));
  const std::vector<std::string_view> order = {
      "agent", "skill", "attach", "detach", "copy-image", "open", "thinking", "effort",
      "subagents", "sessions", "review", "goal", "answer", "voice", "usage", "resume", "clear",
      "workspace", "mode", "theme", "config", "rules", "lmda-web-chat", "lmda-web-session",
      "lmda-web-agent-settings", "paste", "update", "version", "help", "quit"};
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(slash.commands()[i].name, order[i]);
    EXPECT_EQ(slash.names()[i], order[i]);
  }
  const std::vector<SlashAlias> aliases = {
      {"exit", "quit"},           {"agents", "agent"},
      {"workspaces", "workspace"}, {"skills", "skill"},
      {"chats", "resume"},        {"talk", "voice"},
      {"copy-picture", "copy-image"}, {"lmdaweb-chat", "lmda-web-chat"},
      {"lmdaweb-session", "lmda-web-session"},
      {"lmdaweb-agent-settings", "lmda-web-agent-settings"}};
  for (size_t i = 0; i < aliases.size(); ++i) {
    EXPECT_EQ(slash.aliases()[i], aliases[i]);
    EXPECT_EQ(slash.names()[30 + i], aliases[i].alias);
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
    EXPECT_EQ(slash.parse(row.line), row.expected);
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
    EXPECT_EQ(slash.unknown(row.line), row.expected);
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
    EXPECT_EQ(slash.nearest(row.typed), row.expected);
  }
}

TEST(SlashCommandsNearest, PastedNameIsAnsweredAtOnce) {
  // A pasted line of megabytes gets no hint and costs no table.
  const std::string huge(10 * 1024 * 1024, 'a');
  EXPECT_EQ(slash.nearest(huge), std::nullopt);
  EXPECT_EQ(slash.unknown("/" + huge), huge);
  EXPECT_EQ(slash.parse("/" + huge + " x"), std::nullopt);
  // 26 letters that each take two bytes are 26 characters too.
  std::string wide;
  for (int i = 0; i < 26; ++i) wide += "\u00e9";
  EXPECT_EQ(slash.nearest(wide), std::nullopt);
}

TEST(SlashCommandsTable, CommandsThatRunDuringATurn) {
  const std::vector<std::string> want = {
      "attach", "detach", "open", "thinking", "effort", "subagents", "sessions", "usage", "mode",
      "rules", "lmda-web-chat", "lmda-web-session", "lmda-web-agent-settings", "update", "help",
      "copy-image", "version"};
  EXPECT_EQ(CommandTable::slash().whileWorking(), want);
  for (const std::string name : {"clear", "quit", "agent", "voice", "goal", "paste"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CommandTable::slash().runsWhileWorking(name));
  }
  EXPECT_FALSE(CommandTable::slash().runsWhileWorking("copy-picture"));  // an alias is no row
}

TEST(SlashCommandsTable, EveryRowButQuitHasAHandlerAndFindsItself) {
  for (const CommandRow* row : CommandTable::rows()) {
    SCOPED_TRACE(std::string(row->name));
    EXPECT_EQ(row->run == nullptr, row->name == "quit");
    EXPECT_EQ(CommandTable::find(row->name), row);
  }
  EXPECT_EQ(CommandTable::find("exit"), nullptr);
  EXPECT_EQ(CommandTable::find("Help"), nullptr);
}

}  // namespace
}  // namespace lumeda
