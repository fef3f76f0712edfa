#include "session/Completions.h"

#include <gtest/gtest.h>

#include <fstream>

#include "commands/CommandTable.h"
#include "config/SlashCommands.h"
#include "session/FakeSources.h"
#include "session/FileNames.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using test::FakeSources;

std::vector<std::string> valuesOf(const std::vector<Completion>& made) {
  std::vector<std::string> out;
  for (const Completion& c : made) out.push_back(c.value);
  return out;
}

std::vector<std::string> commandsStartingWith(std::string_view start) {
  std::vector<std::string> out;
  for (const SlashCommand& c : CommandTable::slash().commands())
    if (c.name.starts_with(start)) out.push_back("/" + std::string(c.name));
  return out;
}

struct CompletionsTest : ::testing::Test {
  std::shared_ptr<FakeSources> sources = std::make_shared<FakeSources>();
  Completions completions{sources, CommandTable::slash()};

  std::vector<std::string> values(std::string_view typed) {
    return valuesOf(completions.complete(typed));
  }
};

TEST(CompletionsWords, Split) {
  struct Row {
    std::string text;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"", {""}},
      {"/mode", {"/mode"}},
      {"/mode ", {"/mode", ""}},
      {"  /mode \t a", {"/mode", "a"}},
      {"/attach My\\ Documents/a\\ b", {"/attach", "My Documents/a b"}},
      {"/attach My\\ ", {"/attach", "My "}},
      {"a\\b c\\", {"a\\b", "c\\"}},  // a lone backslash is a character
      {"a\\\tb", {"a\\", "b"}},        // only a blank is escaped, not a tab
      {"x\ny", {"x\ny"}},              // a line break is no separator
      {"a  b\t\tc ", {"a", "b", "c", ""}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("text: " + row.text);
    EXPECT_EQ(Completions::words(row.text), row.expected);
  }
}

TEST_F(CompletionsTest, CommandsAndSkills) {
  sources->skillKeys = {"Help", "review-notes", "summarise", "SKILL", "s\u212Aill"};
  const std::vector<Completion> all = completions.complete("/");
  // The fake gives skills for "/" too: leaving them out is the session's job.
  ASSERT_EQ(all.size(), 32u);
  for (size_t i = 0; i < 30; ++i) {
    EXPECT_EQ(all[i].value, "/" + std::string(CommandTable::slash().commands()[i].name));
    EXPECT_EQ(all[i].description, std::string(CommandTable::slash().commands()[i].summary));
    EXPECT_TRUE(all[i].complete);
  }
  // A skill named like a command ("Help", "SKILL", and a KELVIN SIGN's "k") is
  // only the command.
  EXPECT_EQ(all[30], (Completion{"/review-notes", "skill", true}));
  EXPECT_EQ(all[31], (Completion{"/summarise", "skill", true}));

  std::vector<std::string> s = commandsStartingWith("s");
  s.push_back("/summarise");
  EXPECT_EQ(values("/s"), s);
  EXPECT_EQ(values("/S"), s);
  EXPECT_EQ(values("/he"), std::vector<std::string>{"/help"});
  EXPECT_EQ(values("/Mode"), std::vector<std::string>{"/mode"});
  EXPECT_EQ(values("/review-"), std::vector<std::string>{"/review-notes"});
  EXPECT_EQ(values("/exi"), std::vector<std::string>{});  // aliases are not proposed
  EXPECT_EQ(values("/zz"), std::vector<std::string>{});
}

TEST_F(CompletionsTest, ArgumentsByCommand) {
  sources->agentNames = {"Ada", "anna", "Bob"};
  sources->workspaceNames = {"Home", "Lab"};
  sources->chatTitles = {"First chat", "Second"};
  sources->effortLevels = {"high", "low"};
  sources->skillKeys = {"review-notes", "Help"};
  sources->branchNames = {"main", "feature"};
  sources->modelNames = {"judge", "quill"};
  sources->subagentCount = 3;
  sources->linkCount = 2;
  sources->attachedCount = 2;
  struct Row {
    std::string typed;
    std::vector<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"/mode ", {"auto", "ask", "plan"}},
      {"/mode a", {"auto", "ask"}},
      {"/MODE a", {"auto", "ask"}},
      {"/mode ask ", {}},  // only the first argument
      {"/agents ", {}},    // aliases get no arguments
      {"@", {"@Ada", "@anna", "@Bob"}},
      {"@a", {"@Ada", "@anna"}},
      {"@ana hello ", {}},
      {"/agent ", {"Ada", "anna", "Bob"}},
      {"/agent x A", {"Ada", "anna"}},  // any position
      {"/workspace l", {"Lab"}},
      {"/resume ", {"First chat", "Second"}},
      {"/thinking ", {"collapsed", "expanded", "hidden"}},
      {"/effort ", {"high", "low", "default"}},
      {"/skill ", {"review-notes", "Help"}},
      {"/skill x ", {}},
      {"/subagents ", {"1", "2", "3"}},
      {"/open ", {"1", "2"}},
      {"/detach ", {"1", "2", "all"}},
      {"/detach a", {"all"}},
      {"/review ", {"--fix", "main", "feature"}},
      {"/review --fix ", {"main", "feature"}},
      {"/review main ", {"--fix", "feature"}},
      {"/review --", {"--fix"}},
      {"/goal ", {"stop"}},
      {"/goal tidy ", {"until"}},
      {"/goal tidy up ", {"until"}},
      {"/goal tidy until ", {"max", "reviewer"}},
      {"/goal tidy UNTIL done ", {"max", "reviewer"}},
      {"/goal tidy until done max ", {}},
      {"/goal tidy until done max 3 ", {"reviewer"}},
      {"/goal tidy until done reviewer ", {"judge", "quill"}},
      {"/goal tidy until done reviewer judge ", {"max"}},
      {"/goal tidy until done reviewer judge max 2 ", {}},
      {"/usage ", {}},
      {"/unknown ", {}},
      {"hello ", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE("typed: " + row.typed);
    EXPECT_EQ(values(row.typed), row.expected);
  }
  const std::vector<Completion> goal = completions.complete("/goal ");
  EXPECT_EQ(goal, (std::vector<Completion>{{"stop", "Stop the running goal", true}}));
  EXPECT_EQ(completions.complete("/goal x "),
            (std::vector<Completion>{{"until", "then the condition that says it is done", true}}));
  EXPECT_EQ(completions.complete("/goal x until y "),
            (std::vector<Completion>{{"max", "the most iterations", true},
                                     {"reviewer", "the model that judges each iteration", true}}));
}

TEST_F(CompletionsTest, NoTurnYetNoLinks) {
  EXPECT_EQ(values("/open "), std::vector<std::string>{});
  EXPECT_EQ(values("/detach "), std::vector<std::string>{"all"});
}

TEST_F(CompletionsTest, SkillsAfterTheMarker) {
  sources->skillKeys = {"review-notes", "Help", "reply"};
  EXPECT_EQ(values("please $re"), std::vector<std::string>{});  // no marker
  sources->commandMarker = "$";
  EXPECT_EQ(values("please $re"), (std::vector<std::string>{"$review-notes", "$reply"}));
  EXPECT_EQ(values("$"), (std::vector<std::string>{"$review-notes", "$Help", "$reply"}));
  EXPECT_EQ(values("please re"), std::vector<std::string>{});  // the marker's case counts
  sources->commandMarker = "#S";
  EXPECT_EQ(values("#s"), std::vector<std::string>{});
  EXPECT_EQ(values("#S"), (std::vector<std::string>{"#Sreview-notes", "#SHelp", "#Sreply"}));
}

TEST_F(CompletionsTest, PathsForAttachAndReview) {
  sources->fileLister = [](std::string_view prefix) {
    std::string dir(prefix.substr(0, prefix.find_last_of('/') + 1));
    return std::vector<std::string>{dir + "docs/", dir + "notes.txt", dir + "Dir\\"};
  };
  EXPECT_EQ(completions.complete("/attach ./"),
            (std::vector<Completion>{{"./docs/", std::nullopt, false},
                                     {"./notes.txt", std::nullopt, true},
                                     {"./Dir\\", std::nullopt, false}}));
  EXPECT_EQ(values("/attach a.txt ./n"), std::vector<std::string>{"./notes.txt"});
  // Escaped blanks stay inside the one word the lister is asked about.
  sources->filePrefixes.clear();
  completions.complete("/attach My\\ Documents/n");
  EXPECT_EQ(sources->filePrefixes, std::vector<std::string>{"My Documents/n"});

  sources->branchNames = {"main"};
  EXPECT_EQ(completions.complete("/review ./"),
            (std::vector<Completion>{{"./docs/", std::nullopt, false},
                                     {"./notes.txt", std::nullopt, false},
                                     {"./Dir\\", std::nullopt, false}}));
  sources->filePrefixes.clear();
  EXPECT_EQ(values("/review m"), std::vector<std::string>{"main"});
  EXPECT_TRUE(sources->filePrefixes.empty());  // no path typed: no listing
  EXPECT_EQ(values("/review src/do"), std::vector<std::string>{"src/docs/"});
}

TEST_F(CompletionsTest, ModelFailurePassesThrough) {
  sources->modelsFail = true;
  EXPECT_THROW(completions.complete("/goal a until b reviewer "), std::runtime_error);
  // Nothing else asks for models.
  EXPECT_NO_THROW(completions.complete("/goal a until b "));
  EXPECT_NO_THROW(completions.complete("/"));
  EXPECT_EQ(sources->modelCalls, 1);
}

TEST(FileNames, ListsTheTypedDirectory) {
  test::TempDir home;
  test::TempDir cwd;
  std::filesystem::create_directories(home / "Documents");
  std::filesystem::create_directories(home / "Downloads");
  test::writeFile(home / "Dockerfile", "x");
  test::writeFile(home / ".hidden", "x");
  std::filesystem::create_directory_symlink(home / "Documents", home / "DocLink");
  std::filesystem::create_directories(cwd / "src" / "deep");
  test::writeFile(cwd / "src" / "a.cpp", "x");
  test::writeFile(cwd / "top.txt", "x");

  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_EQ(sorted(FileNames::list("~/Do", cwd.path(), home.path())),
            (std::vector<std::string>{"~/.hidden", "~/DocLink/", "~/Dockerfile", "~/Documents/",
                                      "~/Downloads/"}));
  EXPECT_EQ(sorted(FileNames::list("src/", cwd.path(), home.path())),
            (std::vector<std::string>{"src/a.cpp", "src/deep/"}));
  EXPECT_EQ(sorted(FileNames::list("t", cwd.path(), home.path())),
            (std::vector<std::string>{"src/", "top.txt"}));
  EXPECT_EQ(sorted(FileNames::list("./src/d", cwd.path(), home.path())),
            (std::vector<std::string>{"./src/a.cpp", "./src/deep/"}));
  const std::string absolute = (cwd / "src").string() + "/";
  EXPECT_EQ(sorted(FileNames::list(absolute, home.path(), home.path())),
            (std::vector<std::string>{absolute + "a.cpp", absolute + "deep/"}));
  EXPECT_EQ(FileNames::list("missing/x", cwd.path(), home.path()), std::vector<std::string>{});
  EXPECT_EQ(FileNames::list("top.txt/", cwd.path(), home.path()), std::vector<std::string>{});
}

TEST(FileNames, HomeDirectoryThroughCompletion) {
  test::TempDir home;
  std::filesystem::create_directories(home / "Documents");
  test::writeFile(home / "Downloads.txt", "x");
  test::writeFile(home / "other", "x");
  auto sources = std::make_shared<FakeSources>();
  sources->fileLister = [&](std::string_view prefix) {
    return FileNames::list(prefix, home.path(), home.path());
  };
  Completions completions(sources, CommandTable::slash());
  std::vector<Completion> made = completions.complete("/attach ~/Do");
  std::sort(made.begin(), made.end(), [](auto& a, auto& b) { return a.value < b.value; });
  EXPECT_EQ(made, (std::vector<Completion>{{"~/Documents/", std::nullopt, false},
                                           {"~/Downloads.txt", std::nullopt, true}}));
}

}  // namespace
}  // namespace lumeda
