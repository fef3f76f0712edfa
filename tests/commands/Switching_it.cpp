// /agent, /workspace and /resume against the fake server's "switching" world.

#include "commands/Switching.h"
#include "commands/CommandParts.h"
#include "commands/SwitchingRows.h"

#include <gtest/gtest.h>

#include "FakeSwitchSession.h"
#include "base/LumedaException.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/SwitchingScenario.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using test::refusal;
using fake::ApiScenario;
using fake::FakeServer;
using fake::SwitchingScenario;
using test::FakeSwitchSession;
using Lines = std::vector<std::string>;

const Workspace HOME("w-home", "Home", "/");
const Workspace LAB("w-lab", "Lab", std::nullopt);
const Workspace EMPTY("w-empty", "Empty", std::nullopt);
const Agent CODER("a-coder", "Coder", "Writes code", true, {"coding"}, {});
const Agent SCOUT("a-scout", "Scout", std::nullopt, true, {"scouting"}, {});

class SwitchingTest : public ::testing::Test {
 protected:
  explicit SwitchingTest(bool broken = false) : world(api, broken) {}

  std::shared_ptr<Conversation> start(Workspace workspace = HOME,
                                      std::optional<Agent> agent = CODER) {
    auto c = session.start(std::move(workspace), std::move(agent));
    session.setAgents({CODER, SCOUT});
    return c;
  }
  size_t calls(const std::string& operation) const { return api.calls(operation).size(); }

  FakeServer server;
  ApiScenario api{server};
  SwitchingScenario world;
  FakeSwitchSession session{server.url()};
};

class BrokenSwitchingTest : public SwitchingTest {
 protected:
  BrokenSwitchingTest() : SwitchingTest(true) {}
};

// ---- /workspace ----

TEST_F(SwitchingTest, WorkspaceChooserStartsOnTheCurrentOne) {
  start();
  Switching::workspace(session, std::nullopt);  // left without a choice
  ASSERT_EQ(session.asked.size(), 1u);
  EXPECT_EQ(session.asked[0].title, "Workspace");
  EXPECT_EQ(session.asked[0].labels, (Lines{"Home", "Lab", "Team Space", "Empty"}));
  EXPECT_EQ(session.asked[0].start, 0);
  EXPECT_TRUE(session.said.empty());
  EXPECT_EQ(session.remembered, 0);
  // /workspace refills the cache every time.
  ASSERT_TRUE(session.workspaces().peek());
  EXPECT_EQ(session.workspaces().peek()->size(), 4u);

  session.conversation()->setWorkspace(Workspace("w-team", "Team Space", "/"));
  Switching::workspace(session, std::nullopt);
  EXPECT_EQ(session.asked[1].start, 2);
  session.conversation()->setWorkspace(Workspace("w-gone", "Gone", "/"));
  Switching::workspace(session, std::nullopt);
  EXPECT_EQ(session.asked[2].start, 0);
  EXPECT_EQ(calls("Workspaces"), 3u);
}

TEST_F(SwitchingTest, WorkspaceSwitchStartsAfresh) {
  auto conversation = start();
  conversation->open();
  conversation->chooseEffort("high");
  conversation->setMode("plan");
  session.skills().set({Skill("plan", "Plan", std::nullopt, "coding", std::nullopt)});
  session.answers = {1};
  Switching::workspace(session, std::nullopt);

  EXPECT_EQ(session.texts(),
            (Lines{"Workspace Lab · a new conversation starts with your next message."}));
  EXPECT_EQ(conversation->workspace(), LAB);
  ASSERT_TRUE(conversation->agent());
  EXPECT_EQ(conversation->agent()->name(), "Tester");  // of the workspace's latest chat
  EXPECT_FALSE(conversation->chat());
  EXPECT_FALSE(conversation->llmSessionId());
  EXPECT_EQ(conversation->usage().inputTokens(), 0);
  EXPECT_EQ(conversation->mode(), "plan");
  EXPECT_EQ(conversation->effort(), std::optional<std::string>("high"));
  EXPECT_EQ(session.agents().size(), 1u);
  EXPECT_EQ(session.sideChatsDropped, 1);
  EXPECT_EQ(session.attachmentsDropped, 1);
  EXPECT_FALSE(session.skills().peek());
  EXPECT_EQ(session.savedWorkspace, std::optional<std::string>("w-lab"));
  EXPECT_EQ(session.savedAgent, std::optional<std::string>("a-tester"));
  EXPECT_GE(session.footers, 1);

  // The next message opens a chat in Lab with Tester.
  api.clear();
  conversation->open();
  auto started = api.calls("StartChat");
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].variables["input"]["workspaceId"], "w-lab");
  EXPECT_EQ(started[0].variables["input"]["agentId"], "a-tester");
}

TEST_F(SwitchingTest, WorkspaceSavedAgentWinsAndChatsAreAskedOnlyWhenNeeded) {
  auto conversation = start();
  Config config;
  config.agentId = "a-helper";
  session.setConfig(config);
  Switching::workspace(session, std::string("team"));
  EXPECT_EQ(conversation->workspace().name(), "Team Space");
  EXPECT_EQ(conversation->agent()->id(), "a-helper");
  EXPECT_EQ(calls("ChatSessions"), 0u);

  // Empty: no enabled agent, no chat: none.
  Switching::workspace(session, std::string("empty"));
  EXPECT_EQ(conversation->workspace(), EMPTY);
  EXPECT_FALSE(conversation->agent());
  EXPECT_TRUE(session.agents().empty());
  EXPECT_EQ(session.savedAgent, std::nullopt);
}

TEST_F(SwitchingTest, WorkspacePicks) {
  struct Case {
    std::string typed;
    std::string want;  // workspace name, or the refusal
  };
  const Case cases[] = {
      {"team space", "Team Space"}, {"\"team space\"", "No workspace \"\"team space\"\"."},
      {"LAB", "Lab"},               {"2", "Lab"},
      {"a", "No workspace \"a\"."}, {"e", "Empty"},  {"nowhere", "No workspace \"nowhere\"."},
      {"5", "No workspace \"5\"."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto conversation = start();
    std::string got = refusal([&] { Switching::workspace(session, c.typed); });
    if (got == "(no refusal)") got = conversation->workspace().name();
    EXPECT_EQ(got, c.want);
  }
}

TEST_F(SwitchingTest, TheCurrentWorkspaceChangesNothing) {
  auto conversation = start();
  const Chat chat = conversation->open();
  api.clear();
  Switching::workspace(session, std::string("home"));
  EXPECT_TRUE(session.said.empty());
  EXPECT_EQ(conversation->chat(), chat);
  EXPECT_EQ(session.sideChatsDropped, 0);
  EXPECT_EQ(session.attachmentsDropped, 0);
  EXPECT_EQ(session.remembered, 0);
  EXPECT_EQ(api.callLines(), (Lines{"Workspaces {\"page\":0,\"size\":200}"}));
}

TEST_F(BrokenSwitchingTest, AFailedFetchChangesNothing) {
  auto conversation = start();
  const Chat chat = conversation->open();
  session.skills().set({});
  EXPECT_EQ(refusal([&] { Switching::workspace(session, std::string("lab")); }),
            SwitchingScenario::REFUSED);
  EXPECT_EQ(conversation->workspace(), HOME);
  EXPECT_EQ(conversation->agent(), CODER);
  EXPECT_EQ(conversation->chat(), chat);
  EXPECT_EQ(session.agents().size(), 2u);
  EXPECT_EQ(session.sideChatsDropped, 0);
  EXPECT_EQ(session.attachmentsDropped, 0);
  EXPECT_TRUE(session.skills().peek());
  EXPECT_EQ(session.remembered, 0);
  EXPECT_TRUE(session.said.empty());
}

// ---- /agent ----

TEST_F(SwitchingTest, AgentChooserRowsAndStart) {
  auto conversation = start();
  Switching::agent(session, std::nullopt);
  ASSERT_EQ(session.asked.size(), 1u);
  EXPECT_EQ(session.asked[0].title, "Agent");
  EXPECT_EQ(session.asked[0].labels,
            (Lines{"Coder - Writes code", "Scout",
                   "My Personal Coder - your own Personal Coder - not connected: start it with the "
                   "Lumeda channel"}));
  EXPECT_EQ(session.asked[0].start, 0);
  EXPECT_TRUE(session.said.empty());

  conversation->setAgent(SCOUT);
  Switching::agent(session, std::nullopt);
  EXPECT_EQ(session.asked[1].start, 1);
  // Without an agent, the open chat's agent.
  conversation->setAgent(std::nullopt);
  Switching::agent(session, std::nullopt);
  EXPECT_EQ(session.asked[2].start, 0);
  conversation->open();
  conversation->setAgent(std::nullopt);
  api.answer("StartChat", fake::Answer::data(fake::Json{}));  // not asked again
  conversation->choosePersonalCoder();
  Switching::agent(session, std::nullopt);
  EXPECT_EQ(session.asked[3].start, 2);
}

TEST_F(SwitchingTest, AgentStartsOnTheOpenChatsAgent) {
  auto conversation = start(HOME, std::nullopt);
  api.answer("StartChat", [](const fake::GraphqlCall&) {
    return fake::Answer::data(fake::Json{
        {"startChat",
         {{"id", "c9"}, {"workspaceId", "w-home"}, {"title", "t"}, {"agentId", "a-scout"},
          {"agentName", "Scout"}, {"lastMessageAt", nullptr}, {"createdAt", nullptr},
          {"spentInputTokens", 0}, {"spentOutputTokens", 0}, {"spentCachedInputTokens", 0},
          {"mode", "DEFAULT"}, {"llmSessionId", nullptr}, {"reasoningEffort", nullptr}}}});
  });
  conversation->open();
  conversation->setAgent(std::nullopt);
  Switching::agent(session, std::nullopt);
  EXPECT_EQ(session.asked[0].start, 1);
}

TEST_F(SwitchingTest, AgentSwitchTellsTheOpenChatAndSaves) {
  auto conversation = start(HOME, SCOUT);
  const Chat chat = conversation->open();
  session.skills().set({});
  api.clear();
  Switching::agent(session, std::string("coder"));
  EXPECT_EQ(session.texts(), (Lines{"Agent Coder"}));
  EXPECT_EQ(conversation->agent(), CODER);
  auto told = api.calls("ChooseChatAgent");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_EQ(told[0].variables["id"], chat.id());
  EXPECT_EQ(told[0].variables["agentId"], "a-coder");
  EXPECT_FALSE(session.skills().peek());
  EXPECT_EQ(session.savedAgent, std::optional<std::string>("a-coder"));
  EXPECT_EQ(session.agents().size(), 2u);  // Writer is disabled

  // Naming the current agent still tells the chat and saves.
  Switching::agent(session, std::string("1"));
  EXPECT_EQ(api.calls("ChooseChatAgent").size(), 2u);
  EXPECT_EQ(session.remembered, 2);
}

TEST_F(SwitchingTest, PersonalCoderLeavesSkillsAndTheFile) {
  auto conversation = start();
  session.skills().set({});
  Switching::agent(session, std::string("personal"));
  EXPECT_EQ(session.texts(),
            (Lines{"Agent My Personal Coder - it answers once your Personal Coder is started with "
                   "the Lumeda channel."}));
  EXPECT_TRUE(conversation->personalCoder());
  EXPECT_GE(calls("ChooseChatPersonalCoder"), 1u);
  EXPECT_TRUE(session.skills().peek());
  EXPECT_EQ(session.remembered, 0);

  // Connected: it answers here.
  api.answer("", fake::Answer::data(fake::Json{
                     {"personalCoderChat",
                      {{"available", true}, {"reason", nullptr}, {"connected", true}}}}));
  session.said.clear();
  Switching::agent(session, std::nullopt);
  EXPECT_EQ(session.asked.back().labels.back(),
            "My Personal Coder - your own Personal Coder, connected now");
  Switching::agent(session, std::string("my personal"));
  EXPECT_EQ(session.texts(),
            (Lines{"Agent My Personal Coder - your own Personal Coder answers here."}));
}

TEST_F(SwitchingTest, AgentRefusalsAndNoAgent) {
  start();
  EXPECT_EQ(refusal([&] { Switching::agent(session, std::string("nobody")); }),
            "No agent \"nobody\" here.");
  // Unavailable or failing: no Personal Coder row.
  api.answer("", fake::Answer::error("No."));
  Switching::agent(session, std::nullopt);
  EXPECT_EQ(session.asked.back().labels.size(), 2u);

  api.answer("", fake::Answer::data(fake::Json{
                     {"personalCoderChat",
                      {{"available", true}, {"reason", nullptr}, {"connected", true}}}}));
  session.conversation()->setWorkspace(EMPTY);
  const size_t asked = session.asked.size();
  Switching::agent(session, std::nullopt);
  EXPECT_EQ(session.texts(), (Lines{"This workspace has no agent; add one in Lumeda."}));
  EXPECT_EQ(session.asked.size(), asked);
  EXPECT_TRUE(session.agents().empty());
}

TEST_F(BrokenSwitchingTest, ARefusedAgentKeepsTheOldOne) {
  auto conversation = start();
  conversation->open();
  session.skills().set({});
  EXPECT_EQ(refusal([&] { Switching::agent(session, std::string("scout")); }),
            SwitchingScenario::REFUSED);
  EXPECT_EQ(conversation->agent(), CODER);
  EXPECT_FALSE(conversation->personalCoder());
  EXPECT_TRUE(session.skills().peek());
  EXPECT_EQ(session.remembered, 0);
  EXPECT_TRUE(session.said.empty());
}

// ---- /resume ----

TEST_F(SwitchingTest, ResumeChooserOfThirtyLatestFirst) {
  start();
  Switching::resume(session, std::nullopt);
  ASSERT_EQ(session.asked.size(), 1u);
  const auto& asked = session.asked[0];
  EXPECT_EQ(asked.title, "Chats");
  EXPECT_EQ(asked.start, 0);
  ASSERT_EQ(asked.labels.size(), 30u);
  EXPECT_EQ(asked.labels[0], "Chat 29 · Coder · 2025-01-02 03:04");
  EXPECT_EQ(asked.labels[1], "Release ␛[31mnotes · Scout · 2024-12-28 10:28");
  EXPECT_EQ(asked.labels[2], "Chat 27 · Coder · 2024-12-27 10:27");
  EXPECT_EQ(asked.labels[29], "Undated A · Coder · ");
  // Equal times keep the server's order; no agent is an empty name.
  Lines titles;
  for (const auto& l : asked.labels) titles.push_back(l.substr(0, l.find(" · ")));
  auto at = [&](const std::string& t) { return std::find(titles.begin(), titles.end(), t) - titles.begin(); };
  EXPECT_EQ(at("Chat 5") + 1, at("Chat 6"));
  EXPECT_EQ(asked.labels[at("Chat 13")], "Chat 13 ·  · 2024-12-13 10:13");
  EXPECT_EQ(at("Undated B"), 30);
  EXPECT_TRUE(session.said.empty());
  EXPECT_EQ(calls("ChatMessages"), 0u);
}

TEST_F(SwitchingTest, ResumePrintsTheHistoryAndContinues) {
  auto conversation = start();
  conversation->setMode("plan");
  Switching::resume(session, std::string("2"));
  Lines said = session.texts();
  ASSERT_GE(said.size(), 3u);
  EXPECT_EQ(said[0], "");
  EXPECT_EQ(said[1], "> Fix the build\nplease");
  EXPECT_EQ(said[said.size() - 2], "");
  EXPECT_EQ(said.back(), "Continuing Release ␛[31mnotes");
  ASSERT_TRUE(conversation->chat());
  EXPECT_EQ(conversation->chat()->id(), "c28");
  EXPECT_EQ(conversation->agent(), SCOUT);
  EXPECT_EQ(conversation->mode(), "auto");
  EXPECT_EQ(conversation->effort(), std::optional<std::string>("low"));
  EXPECT_EQ(conversation->usage().inputTokens(), 1000);
  EXPECT_EQ(conversation->llmSessionId(), std::optional<std::string>("s-c28"));
  EXPECT_TRUE(session.lastTurnForgotten);
  EXPECT_EQ(session.lastThinking, (std::vector<ThinkingBlock>{ThinkingBlock("Last thoughts.", -1)}));
  EXPECT_EQ(session.savedWorkspace, std::optional<std::string>("w-home"));
  EXPECT_EQ(session.savedAgent, std::optional<std::string>("a-scout"));
  auto asked = api.calls("ChatMessages");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].variables["id"], "c28");
}

TEST_F(SwitchingTest, ResumeKeepsModesAndAgentsByTheChat) {
  auto conversation = start();
  conversation->setMode("plan");
  Switching::resume(session, std::string("Chat 20"));
  EXPECT_EQ(conversation->mode(), "plan");
  conversation->setMode("ask");
  Switching::resume(session, std::string("chat 21"));
  EXPECT_EQ(conversation->mode(), "ask");
  // A chat without an agent, and one whose agent is not listed, keep the agent.
  conversation->setAgent(CODER);
  Switching::resume(session, std::string("chat 13"));
  EXPECT_EQ(conversation->agent(), CODER);
  session.setAgents({CODER});
  Switching::resume(session, std::string("chat 14"));
  EXPECT_EQ(conversation->agent(), CODER);
  EXPECT_EQ(conversation->chat()->id(), "c14");
}

TEST_F(SwitchingTest, ResumeRefusals) {
  auto conversation = start();
  EXPECT_EQ(refusal([&] { Switching::resume(session, std::string("31")); }), "No chat \"31\".");
  EXPECT_EQ(refusal([&] { Switching::resume(session, std::string("Undated B")); }),
            "No chat \"Undated B\".");
  api.answer("ChatMessages", fake::Answer::error("The history is gone."));
  EXPECT_EQ(refusal([&] { Switching::resume(session, std::string("1")); }), "The history is gone.");
  EXPECT_FALSE(conversation->chat());
  EXPECT_EQ(conversation->agent(), CODER);
  EXPECT_FALSE(session.lastTurnForgotten);
  EXPECT_EQ(session.remembered, 0);
  EXPECT_TRUE(session.said.empty());

  conversation->setWorkspace(EMPTY);
  Switching::resume(session, std::nullopt);
  EXPECT_EQ(session.texts(), (Lines{"No earlier chats in this workspace."}));
  EXPECT_TRUE(session.asked.empty());
}

TEST(LatestChatsTest, StableLatestFirstAndCut) {
  auto chat = [](std::string id, std::optional<std::string> at) {
    return Chat(std::move(id), "w", "t", std::nullopt, std::nullopt, std::move(at), 0, 0, 0,
                "DEFAULT", std::nullopt, std::nullopt);
  };
  std::vector<Chat> chats = {chat("a", std::nullopt), chat("b", "2025-01-01"),
                             chat("c", "2025-01-02"), chat("d", "2025-01-01"),
                             chat("e", std::nullopt), chat("f", "2025-01-01")};
  Lines ids;
  for (const Chat& c : Switching::latest(chats)) ids.push_back(c.id());
  EXPECT_EQ(ids, (Lines{"c", "b", "d", "f", "a", "e"}));
  for (int i = 0; i < 40; ++i) chats.push_back(chat("x" + std::to_string(i), "2024"));
  EXPECT_EQ(Switching::latest(chats).size(), 30u);
}

TEST(ChatLabelTest, SixteenCodePointsWithBlanksForT) {
  Theme plain({}, ColourDepth::NONE);
  auto chat = [](std::string title, std::optional<std::string> agent,
                 std::optional<std::string> at) {
    return Chat("c", "w", std::move(title), std::nullopt, std::move(agent), std::move(at), 0, 0, 0,
                "DEFAULT", std::nullopt, std::nullopt);
  };
  EXPECT_EQ(Switching::chatLabel(plain, chat("Plans", "Coder", "2025-01-02T03:04:05.123Z")),
            "Plans · Coder · 2025-01-02 03:04");
  EXPECT_EQ(Switching::chatLabel(plain, chat("P", std::nullopt, "Tuesday T")), "P ·  ·  uesday  ");
  EXPECT_EQ(Switching::chatLabel(plain, chat("P", "A", "ñññññññññññññññññññ")),
            "P · A · ññññññññññññññññ");
  EXPECT_EQ(Switching::chatLabel(plain, chat("a\x1b" "b", "c\x07", "\x1b")), "a␛b · c␇ · ␛");
}

}  // namespace
}  // namespace lumeda

namespace lumeda {
namespace {

TEST_F(SwitchingTest, RowsForTheDispatchTable) {
  start();
  CommandParts parts{.switching = &session};
  const CommandRow* rows[] = {&SwitchingRows::AGENT, &SwitchingRows::WORKSPACE,
                              &SwitchingRows::RESUME, &SwitchingRows::SKILL};
  Lines names;
  for (const CommandRow* row : rows) names.emplace_back(row->name);
  EXPECT_EQ(names, (Lines{"agent", "workspace", "resume", "skill"}));
  for (const CommandRow* row : rows) row->run(parts, std::nullopt);
  Lines titles;
  for (const auto& asked : session.asked) titles.push_back(asked.title);
  EXPECT_EQ(titles, (Lines{"Agent", "Workspace", "Chats", "Skill"}));
  rows[1]->run(parts, std::string("lab"));
  EXPECT_EQ(session.conversation()->workspace(), LAB);
}

}  // namespace
}  // namespace lumeda
