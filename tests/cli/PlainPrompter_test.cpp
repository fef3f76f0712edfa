#include "cli/PlainPrompter.h"

#include <gtest/gtest.h>

#include <sstream>

namespace lumeda {
namespace {

TEST(PlainPrompter, AskShowsTheDefaultAndTrims) {
  struct Row {
    std::optional<std::string> fallback;
    std::string input;
    std::string prompt;
    std::optional<std::string> expected;
  };
  const std::vector<Row> rows = {
      {"alice", "   \n", "Username [alice]: ", "alice"},
      {"alice", "  bob  \n", "Username [alice]: ", "bob"},
      {std::nullopt, "\n", "Username: ", ""},  // empty, not nothing
      {std::nullopt, "", "Username: ", std::nullopt},
      {"alice", "", "Username [alice]: ", std::nullopt},  // end of input beats the default
      {std::nullopt, "carol\r\n", "Username: ", "carol"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.input);
    std::istringstream in(row.input);
    std::ostringstream out;
    PlainPrompter prompter(in, out);
    EXPECT_EQ(prompter.ask("Username", row.fallback), row.expected);
    EXPECT_EQ(out.str(), row.prompt);
  }
}

TEST(PlainPrompter, SecretIsReturnedAsTypedWithoutAConsole) {
  std::istringstream in("  pass word  \nnext\n");
  std::ostringstream out;
  PlainPrompter prompter(in, out);
  EXPECT_EQ(prompter.secret("Password for alice"), "  pass word  ");
  EXPECT_EQ(out.str(), "Password for alice: ");
  EXPECT_EQ(prompter.secret("Again"), "next");
  EXPECT_EQ(prompter.secret("Once more"), std::nullopt);
}

TEST(PlainPrompter, SecretGoesToTheConsoleWhenThereIsOne) {
  std::istringstream in("not this\n");
  std::ostringstream out;
  std::string asked;
  PlainPrompter prompter(in, out, [&](const std::string& prompt) -> std::optional<std::string> {
    asked = prompt;
    return " hidden ";
  });
  EXPECT_EQ(prompter.secret("Password for alice"), " hidden ");
  EXPECT_EQ(asked, "Password for alice: ");
  EXPECT_EQ(out.str(), "");
  PlainPrompter closed(in, out, [](const std::string&) { return std::optional<std::string>(); });
  EXPECT_EQ(closed.secret("Password"), std::nullopt);
}

TEST(PlainPrompter, SayWritesOneLineWithOutsideControlsMadeVisible) {
  std::istringstream in;
  std::ostringstream out;
  PlainPrompter prompter(in, out);
  prompter.say("Signed in.");
  prompter.say("bad\x1b[2Jreason");
  const std::string text = out.str();
  EXPECT_TRUE(text.starts_with("Signed in.\n")) << text;
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("reason\n")) << text;
}

TEST(PlainPrompter, NamesInLabelsAndDefaultsArePaintedSafe) {
  // A user name a server signed somebody in as, offered as the default and
  // named in the password question.
  const std::string name = "ali\x1b[2Jce\x07";
  std::istringstream in("\nsecret\n");
  std::ostringstream out;
  PlainPrompter prompter(in, out);
  EXPECT_EQ(prompter.ask("Username", name), name);  // the answer itself is untouched
  EXPECT_EQ(prompter.secret("Password for " + name), "secret");
  const std::string text = out.str();
  EXPECT_EQ(text.find('\x1b'), std::string::npos) << text;
  EXPECT_EQ(text.find('\x07'), std::string::npos) << text;
  EXPECT_TRUE(text.starts_with("Username [ali")) << text;
  EXPECT_NE(text.find("]: Password for ali"), std::string::npos) << text;

  std::string asked;
  PlainPrompter console(in, out, [&](const std::string& prompt) -> std::optional<std::string> {
    asked = prompt;
    return "x";
  });
  console.secret("Password for " + name);
  EXPECT_EQ(asked.find('\x1b'), std::string::npos) << asked;
  EXPECT_TRUE(asked.ends_with(": ")) << asked;
}

}  // namespace
}  // namespace lumeda
