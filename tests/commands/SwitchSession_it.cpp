// The switching commands on the real session: lines on its screen, its
// lists and caches, and the workspaces completion offers.

#include <gtest/gtest.h>

#include "commands/ChatHistory.h"
#include "commands/InteractiveSwitch.h"
#include "commands/Skills.h"
#include "commands/Switching.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/SwitchingScenario.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

using fake::ApiScenario;
using fake::FakeServer;
using fake::SwitchingScenario;

class SwitchSessionTest : public test::SessionFixture {
 protected:
  void SetUp() override { make(Config{}, server.url()); }

  std::shared_ptr<Conversation> home() {
    auto c = std::make_shared<Conversation>(
        session->api(), Workspace("w-home", "Home", "/"),
        Agent("a-coder", "Coder", "Writes code", true, {"coding"}, {}), "ask");
    session->setConversation(c);
    return c;
  }

  FakeServer server;
  ApiScenario api{server};
  SwitchingScenario world{api, false};
};

Message msg(std::string role, std::string content, std::optional<std::string> thinking = {}) {
  return Message(std::move(role), std::move(content), std::move(thinking), std::nullopt,
                 std::nullopt);
}

TEST_F(SwitchSessionTest, BlankLinesCollapseOnScreen) {
  home();
  terminal->take();
  ChatHistory::printHistory(*session, {msg("user", "Hi\nthere"), msg("assistant", "Yes.", " \n"),
                                       msg("assistant", "Two:\n\n- one\n\n"),
                                       msg("tool", "{}"), msg("user", "Ok")});
  EXPECT_EQ(terminal->take(),
            "› Hi\n  there\n\nYes.\n\nTwo:\n\n  • one\n\n› Ok\n");
  const auto lines = session->transcript.lines(false, "");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "› Ok");
}

TEST_F(SwitchSessionTest, AnotherViewsKeyGoesToTheTranscriptOnly) {
  home();
  terminal->take();
  ChatHistory::printHistory(*session, {msg("user", "Hi")}, std::string("s-9"));
  EXPECT_EQ(terminal->take(), "");
  EXPECT_EQ(session->transcript.lines(false, "s-9"), (std::vector<std::string>{"› Hi"}));
}

TEST_F(SwitchSessionTest, WorkspaceSwitchDropsSideChatsAndAttachments) {
  auto conversation = home();
  session->addSideChat("a-scout", std::make_shared<Conversation>(
                                      session->api(), conversation->workspace(), std::nullopt, "ask"));
  session->addAttachment(Attachment(1, "notes.txt", "text/plain", 12));
  session->cachedSkills.set({});
  InteractiveSwitch adapter(*session);
  Switching::workspace(adapter, std::string("lab"));
  EXPECT_TRUE(session->sideChats().empty());
  EXPECT_TRUE(session->attachments().empty());
  EXPECT_FALSE(session->cachedSkills.peek());
  EXPECT_EQ(session->cachedAgents.size(), 1u);
  EXPECT_EQ(session->config()->workspaceId, std::optional<std::string>("w-lab"));
  EXPECT_EQ(session->config()->agentId, std::optional<std::string>("a-tester"));
  EXPECT_NE(session->statusText().find("Lab"), std::string::npos) << session->statusText();
}

TEST_F(SwitchSessionTest, ResumeKeepsOnlyTheLastThinkingBlock) {
  home();
  session->lastThinking = {ThinkingBlock("old", 1)};
  InteractiveSwitch adapter(*session);
  Switching::resume(adapter, std::string("Chat 29"));
  EXPECT_FALSE(session->lastTurn);
  EXPECT_EQ(session->lastThinking, (std::vector<ThinkingBlock>{ThinkingBlock("Last thoughts.", -1)}));
}

TEST_F(SwitchSessionTest, SkillLinesAndPrefillOnTheSession) {
  home();
  EXPECT_EQ(Skills::skillCommand(*session, "/PLAN go"), std::optional<std::string>("/plan go"));
  InteractiveSwitch adapter(*session);
  Skills::skill(adapter, std::string("plan"));
  EXPECT_EQ(session->prefill, std::optional<std::string>("/plan "));
  std::vector<std::string> sent;
  InteractiveSwitch sending(*session, [&sent](const std::string& text) { sent.push_back(text); });
  Skills::skill(sending, std::string("review now"));
  EXPECT_EQ(sent, (std::vector<std::string>{"/review now"}));
}

TEST_F(SwitchSessionTest, WorkspacesForCompletionOnceAndAgainAfterAFailure) {
  home();
  api.answer("Workspaces", fake::Answer::error("Down."));
  EXPECT_TRUE(session->workspacesCached().empty());
  EXPECT_TRUE(session->workspacesCached().empty());
  EXPECT_EQ(api.calls("Workspaces").size(), 2u);
  api.answer("Workspaces",
             fake::Answer::data(fake::Json{
                 {"workspaces",
                  {{"content", fake::Json::array({{{"id", "w-home"},
                                                   {"name", "Home"},
                                                   {"commandMarker", "/"},
                                                   {"commandMarkerDefault", "/"}}})}}}}));
  EXPECT_EQ(session->workspacesCached().size(), 1u);
  EXPECT_EQ(session->workspacesCached().size(), 1u);
  EXPECT_EQ(api.calls("Workspaces").size(), 3u);
  // /workspace refills it.
  InteractiveSwitch adapter(*session);
  api.answer("Workspaces", fake::Answer::data(fake::Json{{"workspaces", {{"content", fake::Json::array()}}}}));
  Switching::workspace(adapter, std::nullopt);
  EXPECT_TRUE(session->workspacesCached().empty());
}

}  // namespace
}  // namespace lumeda
