// The commands against the fake server's "commands" world: the chat's
// effort levels, a refused effort, the links of a real streamed answer, and
// a mode switch told to the server.

#include <gtest/gtest.h>

#include "commands/EffortThinking.h"
#include "commands/LinkCommands.h"
#include "commands/ModeSwitch.h"
#include "FakeSession.h"
#include "fakeserver/CommandsScenario.h"
#include "fakeserver/FakeServer.h"
#include "Turns.h"

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;
using test::FakeSession;

struct CommandsWorld : ::testing::Test {
  fake::FakeServer server;
  fake::CommandsScenario world{server};
  FakeSession session{ColourDepth::NONE, server.url()};
  std::shared_ptr<Conversation> main = session.converse();

  CommandsWorld() { world.pace(std::chrono::milliseconds(1)); }

  std::string refusal(const std::function<void()>& run) {
    try {
      run();
    } catch (const LumedaException& e) {
      return e.message();
    }
    return "(no refusal)";
  }
};

TEST_F(CommandsWorld, TheChatsLevelsAreOfferedAndChecked) {
  main->open();
  EffortThinking commands(session);
  EXPECT_EQ(commands.efforts(), (Lines{"low", "medium", "high", "xhigh"}));

  session.choices = {1};
  commands.effort(std::nullopt);
  ASSERT_EQ(session.choosers.size(), 1u);
  EXPECT_EQ(session.choosers[0].title, "Reasoning effort");
  EXPECT_EQ(session.choosers[0].labels, (Lines{"low", "medium", "high", "xhigh", "default"}));
  EXPECT_EQ(session.choosers[0].start, 4);
  EXPECT_EQ(main->effort(), "medium");
  EXPECT_EQ(session.lines(), Lines{"Reasoning effort: medium"});

  EXPECT_EQ(refusal([&] { commands.effort("extreme"); }),
            "This model takes low, medium, high, xhigh.");

  // The server refuses xhigh: the message is shown safe, medium stays.
  const int footers = session.footers;
  EXPECT_EQ(refusal([&] { commands.effort("xhigh"); }),
            "The model cannot think \u241b[1mthat\u241b[0m hard.");
  EXPECT_EQ(main->effort(), "medium");
  EXPECT_EQ(session.footers, footers);

  session.choices = {std::nullopt};
  commands.effort(std::nullopt);
  EXPECT_EQ(session.choosers[1].start, 1);
  session.choices = {4};
  commands.effort(std::nullopt);
  EXPECT_FALSE(main->effort());
  EXPECT_EQ(session.lines().back(), "Reasoning effort: the model's own");
  const auto sets = world.api().calls("SetChatReasoningEffort");
  ASSERT_EQ(sets.size(), 3u);
  EXPECT_TRUE(sets[2].variables["effort"].is_null());
}

TEST_F(CommandsWorld, AModelWithoutLevelsAndAFailedQuery) {
  main->open();
  EffortThinking commands(session);
  world.api().answer("ChatEffort", fake::Answer::data(fake::Json{
                                       {"chatSession", {{"reasoningEffort", nullptr},
                                                        {"reasoningEfforts", fake::Json::array()}}}}));
  EXPECT_TRUE(commands.efforts().empty());
  commands.effort(std::nullopt);
  EXPECT_EQ(session.lines(), (Lines{"Reasoning effort: the model's own",
                                    "This chat's model takes no reasoning effort."}));
  world.api().answer("ChatEffort", fake::Answer::error("No."));
  EXPECT_EQ(commands.efforts(), (Lines{"minimal", "low", "medium", "high"}));
}

TEST_F(CommandsWorld, TheLinksOfAStreamedAnswer) {
  test::FedTurn turn(session.theme(), session.links());
  session.turn = turn.renderer;
  main->send("Links, please.", [&](const ChatEvent& event) { turn.renderer->handle(event); });
  turn.renderer->flush();

  LinkCommands links(session);
  links.open(std::nullopt);
  EXPECT_EQ(session.lines(),
            (Lines{"  1. docs https://example.test/docs", "  2. https://example.test/a",
                   "  3. run javascript:alert", "  4. x " + server.url() + "/files/x",
                   "/open <n> opens one."}));
  session.said.clear();
  links.open("2");
  EXPECT_EQ(session.opened, Lines{"https://example.test/a"});
  links.webChat();
  EXPECT_EQ(session.opened.back(), server.url() + "/chat/" + main->chat()->id());
  links.webSession();
  EXPECT_EQ(session.opened.back(), server.url() + "/workspace/w1/sessions/" + *main->llmSessionId());
}

TEST_F(CommandsWorld, AModeSwitchIsToldToTheServer) {
  main->open();
  world.api().clear();
  ModeSwitch modes(session);
  modes.mode("plan");
  ASSERT_EQ(session.background.size(), 1u);
  session.runBackground();
  const auto calls = world.api().calls("SetChatMode");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].variables["mode"], "PLAN");
  EXPECT_EQ(main->chat()->mode(), "PLAN");

  // Two switches whose threads run side by side leave the chat in the mode shown.
  modes.mode("auto");
  modes.mode("ask");
  modes.mode("plan");
  modes.mode("auto");
  std::vector<std::thread> threads;
  for (auto& task : session.background) threads.emplace_back(task);
  for (auto& t : threads) t.join();
  session.background.clear();
  EXPECT_EQ(main->chat()->mode(), "DEFAULT");
}

}  // namespace
}  // namespace lumeda
