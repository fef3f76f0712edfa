// /mode, Shift+Tab and /clear on a fake session: the mode on every
// conversation, the saved defaults, the footer, the line said, and the
// background thread that tells the server only when a chat is open.

#include "commands/ModeSwitch.h"

#include <gtest/gtest.h>

#include "commands/CommandTable.h"
#include "commands/Dispatch.h"
#include "FakeSession.h"

namespace lumeda {
namespace {

using test::FakeSession;

Chat openChat(std::string mode = "DEFAULT") {
  return Chat("c1", "w1", "Plans", "a1", "Ada", std::nullopt, 10, 20, 5, std::move(mode), "s1",
              std::nullopt);
}

struct ModeFixture : ::testing::Test {
  FakeSession session;
  ModeSwitch modes{session};
  CommandParts parts{.session = &session, .modes = &modes};
  Dispatch dispatch{parts};
  void typed(const std::string& line) {
    dispatch.command(*CommandTable::slash().parser().parse(line));
  }
};

TEST_F(ModeFixture, BareModeCyclesAndSaysWhatTheModeMeans) {
  auto main = session.converse("plan");
  auto side = std::make_shared<Conversation>(session.api(), main->workspace(), std::nullopt, "plan");
  session.sides = {side};
  typed("/mode");
  EXPECT_EQ(main->mode(), "auto");
  EXPECT_EQ(side->mode(), "auto");
  EXPECT_EQ(session.lines(),
            std::vector<std::string>{"Mode auto - local commands run unless a rule, sudo or the "
                                     "agent's own caution says to ask"});
  EXPECT_EQ(session.remembered, 1);
  EXPECT_EQ(session.footers, 1);
  // No chat yet: the first message opens it in the right mode.
  EXPECT_TRUE(session.background.empty());
}

TEST_F(ModeFixture, ModeTakesAnyCaseAndQuotes) {
  for (const std::string line : {"/mode PLAN", "/mode \"plan\"", "/mode 'plan'", "/MODE plan"}) {
    SCOPED_TRACE(line);
    auto main = session.converse("auto");
    typed(line);
    EXPECT_EQ(main->mode(), "plan");
  }
  // The mode in force can be asked for again: it still saves and redraws.
  auto main = session.converse("ask");
  session.remembered = 0;
  typed("/mode ask");
  EXPECT_EQ(main->mode(), "ask");
  EXPECT_EQ(session.remembered, 1);
  EXPECT_EQ(session.lines().back(), "Mode ask - every local command is asked about");
}

TEST_F(ModeFixture, AnotherWordIsRefusedAndChangesNothing) {
  auto main = session.converse("ask");
  for (const std::string line : {"/mode banana", "/mode \"\"", "/mode auto ask"}) {
    SCOPED_TRACE(line);
    try {
      typed(line);
      ADD_FAILURE() << "no refusal";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), "The modes are auto, ask, plan.");
    }
  }
  EXPECT_EQ(main->mode(), "ask");
  EXPECT_EQ(session.footers, 0);
  EXPECT_EQ(session.remembered, 0);
  EXPECT_TRUE(session.lines().empty());
}

TEST_F(ModeFixture, ShiftTabCyclesSilently) {
  auto main = session.converse("auto");
  std::vector<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    modes.cycleMode();
    seen.push_back(main->mode());
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"ask", "plan", "auto", "ask"}));
  EXPECT_TRUE(session.lines().empty());
  EXPECT_EQ(session.footers, 4);
  EXPECT_EQ(session.remembered, 4);
  // An unknown mode counts as auto.
  main->setMode("strange");
  modes.cycleMode();
  EXPECT_EQ(main->mode(), "ask");
}

TEST_F(ModeFixture, AnOpenChatIsToldInTheBackgroundAndAFailureIsOneDangerLine) {
  auto main = session.converse("auto");
  main->resume(openChat());
  typed("/mode plan");
  ASSERT_EQ(session.background.size(), 1u);
  EXPECT_EQ(main->mode(), "plan");  // switched before the thread runs
  session.runBackground();          // the server at port 9 cannot be reached
  const auto lines = session.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("Could not switch the chat's mode: Could not reach ")) << lines[1];
  EXPECT_EQ(main->mode(), "plan");
}

TEST(ModeLabelTest, PaintsTheModeWord) {
  FakeSession session(ColourDepth::TRUE);
  ModeSwitch modes(session);
  const Theme& t = session.theme();
  struct Case {
    std::string mode;
    std::string want;
  };
  const Case cases[] = {{"auto", t.success("auto")},
                        {"ask", t.warning("ask")},
                        {"plan", t.accent("plan")},
                        {"other", t.accent("plan")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    session.converse(c.mode);
    EXPECT_EQ(modes.modeLabel(), c.want);
  }
  EXPECT_NE(t.success("auto"), "auto");
}

TEST(ModeMeaningTest, Table) {
  EXPECT_EQ(ModeSwitch::modeMeaning("auto"),
            "local commands run unless a rule, sudo or the agent's own caution says to ask");
  EXPECT_EQ(ModeSwitch::modeMeaning("ask"), "every local command is asked about");
  const std::string plan =
      "the agent only looks and puts a plan to you; local commands are asked about";
  EXPECT_EQ(ModeSwitch::modeMeaning("plan"), plan);
  EXPECT_EQ(ModeSwitch::modeMeaning("AUTO"), plan);
  EXPECT_EQ(ModeSwitch::modeMeaning(std::nullopt), plan);
}

TEST_F(ModeFixture, ClearForgetsTheChatAndKeepsTheRest) {
  auto main = session.converse("plan");
  main->chooseEffort("high");  // no chat yet: kept locally
  typed("/clear");
  main->resume(openChat("PLAN"));
  typed("/clear");
  EXPECT_EQ(session.lines(), std::vector<std::string>(2, "A new conversation starts with your next message."));
  EXPECT_FALSE(main->chat());
  EXPECT_FALSE(main->llmSessionId());
  EXPECT_EQ(main->usage(), Usage::zero());
  EXPECT_EQ(main->mode(), "plan");
  EXPECT_EQ(main->agent()->name(), "Ada");
}

}  // namespace
}  // namespace lumeda
