#include <gtest/gtest.h>

#include <clocale>

#include "chat/ChatApp.h"
#include "session/SessionFixture.h"
#include "session/ShellLineReader.h"

namespace lumeda {
namespace {

using Kind = ShellLineReader::Read::Kind;
using Type = ShellLineReader::Binding::Type;

struct BuildReaderTest : test::SessionFixture {
  test::EnvGuard updatesOff{"LUMEDA_SHELL_UPDATES", std::string("off")};
  std::unique_ptr<ChatApp> app;

  void SetUp() override {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    SessionFixture::SetUp();
    conversation();
    region();
    app = std::make_unique<ChatApp>(*session);
  }

  ShellLineReader::Read read(const std::shared_ptr<ShellLineReader>& reader, bool commands) {
    ShellLineReader::Options options;
    options.commands = commands;
    return reader->readLine(session->framedPrompt(), std::nullopt, options);
  }

  void keys(Config config) { session->setConfig(std::move(config)); }
};

TEST_F(BuildReaderTest, TheReaderIsTheSessionsAndItsHistoryLiesBesideTheConfiguration) {
  auto reader = app->buildReader();
  EXPECT_EQ(session->reader(), reader);
  EXPECT_EQ(session->lineReader(), reader);
  EXPECT_EQ(reader->history().file(), dir / "lumeda-shell.history");
  EXPECT_EQ(reader->variable("secondary-prompt-pattern"), "  ");
  EXPECT_EQ(reader->variable("ambiguous-binding"), "200");
  EXPECT_EQ(reader->variable("indentation"), "2");
  EXPECT_EQ(reader->variable("history-file"), (dir / "lumeda-shell.history").string());
  EXPECT_EQ(reader->variable("COMPLETION_STYLE_SELECTION"), "fg:default,bg-rgb:#27354d");
  EXPECT_EQ(reader->variable("COMPLETION_STYLE_LIST_GROUP"), "fg:bright-black,bold");
  EXPECT_EQ(reader->variable("COMPLETION_STYLE_STARTING"),
            "fg-rgb:" + session->theme().hex("accent"));
}

TEST_F(BuildReaderTest, WidgetsOnTheirKeys) {
  auto reader = app->buildReader();
  const std::vector<std::pair<std::string, std::string>> keys = {
      {"\r", "lumeda-accept"},           {"\t", "lumeda-tab"},
      {"\x1b[A", "lumeda-arrow-[A"},     {"\x1bOA", "lumeda-arrow-OA"},
      {"\x1b[B", "lumeda-arrow-[B"},     {"\x1bOB", "lumeda-arrow-OB"},
      {"\x1b[27;2;13~", "lumeda-newline"}, {"\x1b[13;2u", "lumeda-newline"},
      {"\x1b\n", "lumeda-newline"},      {"\x1b\r", "lumeda-newline"},
      {"\x1b[Z", "lumeda-cycle-mode"},   {"\x0c", "lumeda-clear-screen"},
      {"\x0f", "lumeda-thinking"},       {"\x14", "lumeda-sessions"},
      {"\x16", "lumeda-paste"},          {"\x1bv", "lumeda-paste"},
      {"a", "lumeda-self-insert"},       {"\x7f", "lumeda-picture-backward-delete-char"},
  };
  for (const auto& [key, widget] : keys) {
    SCOPED_TRACE(widget);
    EXPECT_EQ(reader->binding(key), reader->named(widget));
  }
  // Ctrl+S is left to readline (its forward search); send-now is not bound here.
  EXPECT_NE(reader->binding("\x13"), reader->named("lumeda-thinking"));
  EXPECT_EQ(reader->binding("\x13"), reader->named("forward-search-history"));
}

TEST_F(BuildReaderTest, AShortcutMovedAwayGivesTheKeyBack) {
  auto reader = app->buildReader();
  const auto ctrlO = session->defaultMain->at(15);
  EXPECT_EQ(ctrlO, reader->named("operate-and-get-next"));
  Config moved;
  moved.keys = TextMap{{"details", "ctrl+x"}, {"sessions", "ctrl+g"}};
  keys(moved);
  session->bindShortcuts(*reader);
  EXPECT_EQ(reader->binding("\x18"), reader->named("lumeda-thinking"));
  EXPECT_EQ(reader->binding("\x07"), reader->named("lumeda-sessions"));
  EXPECT_EQ(reader->binding("\x0f"), ctrlO);
  EXPECT_EQ(session->bound, (std::map<std::string, int32_t>{{"details", 24}, {"sessions", 7}}));
  // Moved back: Ctrl+X is readline's prefix key again.
  keys(Config{});
  session->bindShortcuts(*reader);
  EXPECT_EQ(reader->binding("\x18").type, Type::KEYMAP);
  EXPECT_EQ(reader->binding("\x07"), session->defaultMain->at(7));
  EXPECT_EQ(reader->binding("\x0f"), reader->named("lumeda-thinking"));
}

TEST_F(BuildReaderTest, DetailsOnThePasteKeyGivesBackThePasteWidget) {
  Config onV;
  onV.keys = TextMap{{"details", "ctrl+v"}};
  keys(onV);
  auto reader = app->buildReader();
  // The paste key, bound after the shortcuts, holds Ctrl+V.
  EXPECT_EQ(reader->binding("\x16"), reader->named("lumeda-paste"));
  EXPECT_EQ(session->defaultMain->at(22), reader->named("lumeda-paste"));
  session->bindShortcuts(*reader);
  EXPECT_EQ(reader->binding("\x16"), reader->named("lumeda-thinking"));
  keys(Config{});
  session->bindShortcuts(*reader);
  EXPECT_EQ(reader->binding("\x16"), reader->named("lumeda-paste"));
}

TEST_F(BuildReaderTest, EqualKeysLeaveTheSessionsBinding) {
  Config same;
  same.keys = TextMap{{"details", "ctrl+g"}, {"sessions", "ctrl+g"}};
  keys(same);
  auto reader = app->buildReader();
  EXPECT_EQ(reader->binding("\x07"), reader->named("lumeda-sessions"));
}

TEST_F(BuildReaderTest, TheSlashListOnEnterTabAndArrows) {
  auto reader = app->buildReader();
  // "/he" and Enter runs the first choice; LF takes the text as typed.
  terminal->press("/he\r");
  EXPECT_EQ(read(reader, true).text, "/help");
  terminal->press("/he\n");
  EXPECT_EQ(read(reader, true).text, "/he");
  // Without commands (the session's own questions) no row is taken.
  terminal->press("/he\r");
  EXPECT_EQ(read(reader, false).text, "/he");
  // Up on the first row selects the last choice.
  session->slashAt = 0;
  terminal->press("/\x1b[A\r");
  auto last = read(reader, true).text;
  EXPECT_EQ(last, session->slashChoices("/").back().value);
  // Tab puts the row in with a blank; the list closes.
  session->slashAt = 0;
  terminal->press("/mo\t\r");
  EXPECT_EQ(read(reader, true).text, "/mode ");
  // Esc closes the list for that text: Enter takes it as typed.
  terminal->press("/he\x1b");
  terminal->press("\r", 300);
  EXPECT_EQ(read(reader, true).text, "/he");
  session->slashDismissed.store(std::shared_ptr<const std::string>());
}

TEST_F(BuildReaderTest, TheSessionsKeyEndsTheReadKeepingTheText) {
  auto reader = app->buildReader();
  terminal->press("half\x14");
  auto r = read(reader, true);
  EXPECT_EQ(r.kind, Kind::INTERRUPTED);
  EXPECT_EQ(r.text, "half");
  EXPECT_TRUE(session->sessionsAsked.load());
}

TEST_F(BuildReaderTest, ShiftTabSwitchesTheModeAndTheDetailsKeyUnfolds) {
  auto main = session->conversation();
  ASSERT_EQ(main->mode(), "ask");
  ASSERT_FALSE(session->unfolded.load());
  auto reader = app->buildReader();
  terminal->press("\x1b[Z\x0f\x1b[Zok\r");
  EXPECT_EQ(read(reader, true).text, "ok");
  // ask, plan, auto: twice the next mode, kept for the next start.
  EXPECT_EQ(main->mode(), "auto");
  EXPECT_EQ(session->store().load().mode, "auto");
  EXPECT_TRUE(session->unfolded.load());
}

}  // namespace
}  // namespace lumeda
