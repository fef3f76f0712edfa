// The commands over a real session on a fake terminal: one key read in raw
// mode with the rest of a sequence dropped, the thinking page, the
// completion colour, and the hooks the commands answer.

#include "commands/LiveSession.h"

#include <gtest/gtest.h>

#include "commands/Commands.h"
#include "render/ThinkingPage.h"
#include "session/SessionFixture.h"
#include "tty/TerminalState.h"

namespace lumeda {
namespace {

struct LiveSessionTest : test::SessionFixture {};

TEST_F(LiveSessionTest, AKeyIsReadRawAndAnArrowLeavesNothingBehind) {
  LiveSession live(*session);
  terminal->press("\x1b[A");
  EXPECT_EQ(live.readKey(), 27);
  EXPECT_FALSE(terminal->isRaw());
  EXPECT_EQ(terminal->keys().read(0), TtyInput::EXPIRED);

  terminal->press("\x0b");
  EXPECT_EQ(live.readKey(), 11);
  terminal->press("k");
  EXPECT_EQ(live.readKey(), 'k');
  terminal->hangUp();
  EXPECT_EQ(live.readKey(), std::nullopt);
  EXPECT_FALSE(terminal->isRaw());
}

TEST_F(LiveSessionTest, ThePageTakesTheScreenAndGivesItBack) {
  LiveSession live(*session);
  terminal->take();
  terminal->press("q", 50);
  live.showPage({"first line", "second line"});
  const std::string shown = terminal->take();
  EXPECT_NE(shown.find(ThinkingPage::OPEN), std::string::npos);
  EXPECT_NE(shown.find("The last turn, in full"), std::string::npos);
  EXPECT_NE(shown.find("second line"), std::string::npos);
  EXPECT_NE(shown.find(ThinkingPage::CLOSE), std::string::npos);
  EXPECT_FALSE(terminal->isRaw());
}

// Under the status rows' scrolling margins the page's rows scrolled its
// title off the top; the page now scrolls over the whole screen, and the
// margins of the status rows are set again once it has closed.
TEST_F(LiveSessionTest, ThePageHasTheWholeScreenUnderTheStatusMargins) {
  LiveSession live(*session);
  TerminalState::set(TerminalState::MARGINS, true);
  terminal->take();
  terminal->press("q", 50);
  live.showPage({"first line", "second line"});
  TerminalState::set(TerminalState::MARGINS, false);
  const std::string shown = terminal->take();
  const size_t open = shown.find(ThinkingPage::OPEN + "\x1b[r");
  const size_t close = shown.find(ThinkingPage::CLOSE);
  const size_t margins = shown.find("\x1b" "7\x1b[1;26r\x1b" "8");  // 30 rows, 4 of them status
  ASSERT_NE(open, std::string::npos);
  ASSERT_NE(close, std::string::npos);
  ASSERT_NE(margins, std::string::npos);
  EXPECT_LT(open, shown.find("The last turn, in full"));
  EXPECT_LT(close, margins);
}

TEST_F(LiveSessionTest, TheThemeAndTheCompletionColourChange) {
  LiveSession live(*session);
  live.setCompletionAccent("fg-rgb:#123456");  // no reader yet: nothing to do
  auto reader = plainReader();
  ASSERT_TRUE(live.theme().set("accent", "#123456"));
  EXPECT_EQ(session->theme().hex("accent"), "#123456");
  live.setCompletionAccent("fg-rgb:#123456");
  EXPECT_EQ(reader->variable("COMPLETION_STYLE_LIST_STARTING"), "fg-rgb:#123456");
  EXPECT_EQ(reader->variable("COMPLETION_STYLE_STARTING"), "fg-rgb:#123456");
}

TEST_F(LiveSessionTest, TheHooksAnswerFromTheCommands) {
  auto main = conversation();
  Commands commands(*session);
  commands.plugHooks();
  commands.modes().cycleMode();
  EXPECT_EQ(main->mode(), "plan");
  EXPECT_EQ(session->modeLabel(), "plan");
  EXPECT_EQ(session->sourceHooks.efforts(),
            (std::vector<std::string>{"minimal", "low", "medium", "high"}));
  EXPECT_EQ(session->store().load().mode, "plan");

  // The session was handed the table; this folder's parts are there, the
  // parts of other layers wait for the wiring.
  EXPECT_EQ(session->slashTable().parser().parse("/exit"), (Slash{"quit", std::nullopt}));
  CommandParts& parts = commands.parts();
  EXPECT_TRUE(parts.session && parts.modes && parts.links && parts.effort && parts.theme &&
              parts.shortcuts && parts.interactive);
  EXPECT_FALSE(parts.switching || parts.sessions || parts.attachments || parts.voice);
  commands.command(Slash{"clear", std::nullopt});
  EXPECT_NE(session->transcript.lines(false, "").back().find("A new conversation starts"), std::string::npos);
  session->sourceHooks = {};
}

}  // namespace
}  // namespace lumeda
