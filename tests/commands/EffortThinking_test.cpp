// /effort and /thinking on a fake session without a server: levels not
// known before a chat, the saved thinking view, and the last turn in full.

#include "commands/EffortThinking.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "FakeSession.h"
#include "Turns.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using test::refusal;
using Lines = std::vector<std::string>;
using test::FakeSession;
using test::FedTurn;

std::string fileOf(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

struct EffortFixture : ::testing::Test {
  FakeSession session;
  EffortThinking commands{session};
};

TEST_F(EffortFixture, BeforeAChatTheLevelsAreNotKnown) {
  auto main = session.converse();
  commands.effort(std::nullopt);
  EXPECT_EQ(session.lines(),
            (Lines{"Reasoning effort: the model's own",
                   "The levels this model takes are known once the chat has started; /effort "
                   "<level> is kept until then."}));
  EXPECT_EQ(session.footers, 0);
  EXPECT_TRUE(session.choosers.empty());
  EXPECT_EQ(commands.efforts(), (Lines{"minimal", "low", "medium", "high"}));

  // Taken unchecked, kept for the chat to come.
  session.said.clear();
  commands.effort("High");
  EXPECT_EQ(main->effort(), "high");
  commands.effort(std::nullopt);
  commands.effort("DEFAULT");
  EXPECT_FALSE(main->effort());
  EXPECT_EQ(session.lines(),
            (Lines{"Reasoning effort: high", "Reasoning effort: high",
                   "The levels this model takes are known once the chat has started; /effort "
                   "<level> is kept until then.",
                   "Reasoning effort: the model's own"}));
  EXPECT_EQ(session.footers, 2);
}

TEST_F(EffortFixture, ARefusedEffortPutsTheOldOneBack) {
  auto main = session.converse();
  // The chat's server cannot be reached: its levels count as none, so the
  // level is taken unchecked, and telling the chat fails.
  main->resume(Chat("c1", "w1", "Plans", "a1", "Ada", std::nullopt, 0, 0, 0, "DEFAULT",
                    std::nullopt, "medium"));
  EXPECT_TRUE(refusal([&] { commands.effort("xhigh"); }).starts_with("Could not reach "));
  EXPECT_EQ(main->effort(), "medium");
  EXPECT_TRUE(session.lines().empty());
  EXPECT_EQ(session.footers, 0);
  // Its levels failed: completion offers the four most models take.
  EXPECT_EQ(commands.efforts(), (Lines{"minimal", "low", "medium", "high"}));
  commands.effort(std::nullopt);
  EXPECT_EQ(session.lines(), (Lines{"Reasoning effort: medium",
                                    "This chat's model takes no reasoning effort."}));
}

TEST_F(EffortFixture, ThinkingViewsAreSavedOrRefused) {
  commands.thinking("Hidden");
  EXPECT_EQ(session.config()->thinking, "hidden");
  const std::string saved = fileOf(session.store().path());
  EXPECT_NE(saved.find("\"thinking\" : \"hidden\""), std::string::npos) << saved;
  EXPECT_EQ(session.lines(), Lines{"Thinking is now hidden once it ends."});

  EXPECT_EQ(refusal([&] { commands.thinking("folded"); }),
            "Thinking is shown collapsed, expanded, hidden.");
  EXPECT_EQ(fileOf(session.store().path()), saved);
  EXPECT_EQ(session.config()->thinking, "hidden");
  commands.thinking("expanded");
  EXPECT_EQ(session.store().load().thinking, "expanded");
}

TEST_F(EffortFixture, NothingToShowOfTheLastTurn) {
  commands.thinking(std::nullopt);
  FedTurn turn(session.theme(), session.links());
  turn.chunk("Just an answer.\n");
  session.turn = turn.renderer;
  session.ansiFlag = true;
  commands.showThinking();
  EXPECT_EQ(session.lines(), Lines(2, "Nothing to show of the last turn: no thinking and no tool calls."));
  EXPECT_TRUE(session.pages.empty());
}

TEST_F(EffortFixture, TheLastTurnInFullOnAPageOrAsLines) {
  FedTurn turn(session.theme(), session.links());
  turn.event("call", R"({"at":1,"tool":"search_docs","arguments":{"query":"links"}})")
      .event("called", R"({"at":1,"result":"3 pages found","failed":false})");
  session.turn = turn.renderer;
  const Lines full = TurnRenderer::detailLines(turn.renderer->details(), session.theme(), 100);
  ASSERT_FALSE(full.empty());
  bool named = false;
  for (const std::string& line : full) named = named || line.find("search_docs") != std::string::npos;
  EXPECT_TRUE(named);

  session.ansiFlag = true;
  commands.thinking(std::nullopt);
  EXPECT_EQ(session.pages, std::vector<Lines>{full});
  EXPECT_TRUE(session.lines().empty());

  session.ansiFlag = false;
  commands.thinking(std::nullopt);
  EXPECT_EQ(session.lines(), full);
}

TEST_F(EffortFixture, AfterResumeTheResumedChatsThinkingIsShown) {
  session.thinking = {ThinkingBlock("Weighing the two plans.", 1200)};
  commands.showThinking();
  const Lines want = TurnRenderer::detailLines(
      {Detail(Detail::Thought(ThinkingBlock("Weighing the two plans.", 1200)))}, session.theme(), 100);
  EXPECT_EQ(session.lines(), want);
  bool found = false;
  for (const std::string& line : want) found = found || line.find("Weighing the two plans.") != std::string::npos;
  EXPECT_TRUE(found);
}

}  // namespace
}  // namespace lumeda
