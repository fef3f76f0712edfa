// Setting up the session against the fake server: the lines it starts with,
// the compatibility check, the workspace and agent, and the saved defaults.

#include <gtest/gtest.h>

#include "base/LumedaException.h"
#include "base/Version.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "SessionFixture.h"

namespace lumeda {
namespace {

using fake::Answer;
using FJson = fake::Json;

class SetUpTest : public test::SessionFixture {
 protected:
  fake::FakeServer server_;
  fake::ApiScenario api_{server_};

  void SetUp() override { start(Config{}); }
  void start(Config config) {
    make(std::move(config), server_.url());
  }
  std::vector<std::string> lines() const { return session->transcript.lines(false, ""); }
  // Workspaces Home and Work.
  void twoWorkspaces() {
    FJson home{{"id", "w1"}, {"name", "Home"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
    FJson work{{"id", "w2"}, {"name", "Work"}, {"commandMarker", "/"}, {"commandMarkerDefault", "/"}};
    api_.answer("Workspaces",
                Answer::data(FJson{{"workspaces", {{"content", FJson::array({home, work})}}}}));
  }
  // The chooser's question is answered by typing `keys`.
  void answers(const std::string& keys) {
    plainReader();
    terminal->press(keys);
  }
  std::string failure(const std::function<void()>& f) {
    try {
      f();
    } catch (const LumedaException& e) {
      return e.message();
    }
    return "(no failure)";
  }
};

const std::string HINTS =
    "/help for commands · @agent to ask another agent · Ctrl+O expands thoughts and tool calls · "
    "Ctrl+T sessions · Ctrl+V pastes a picture · Shift+Tab switches mode · Ctrl+C interrupts · "
    "Ctrl+D quits";

TEST_F(SetUpTest, TheLinesItStartsWithAndTheDefaultsSaved) {
  session->setUp();
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Lumeda Shell " + Version::VERSION() + " · " + server_.url(),
                         "Workspace Home · agent Coder · mode auto", HINTS}));
  Config saved = session->store().load();
  EXPECT_EQ(saved.workspaceId, "w1");
  EXPECT_EQ(saved.workspace, "Home");
  EXPECT_EQ(saved.agentId, "a1");
  EXPECT_EQ(saved.agent, "Coder");
  EXPECT_EQ(saved.mode, "auto");
  EXPECT_EQ(session->config()->agent, "Coder");
  ASSERT_TRUE(session->conversation());
  EXPECT_EQ(session->conversation()->workspace().name(), "Home");
  // Only the enabled agents are kept.
  ASSERT_EQ(session->cachedAgents.size(), 1u);
  EXPECT_EQ(session->cachedAgents[0].name(), "Coder");
}

TEST_F(SetUpTest, AUserNamedInTheTitleNoAgentSettledAndThePlanMode) {
  Config config;
  config.user = "alice";
  config.mode = "plan";
  config.agentId = "gone";
  config.agent = "Gone";
  start(config);
  api_.answer("ChatSessions", Answer::data(FJson{{"chatSessions", FJson::array()}}));
  session->setUp();
  const auto said = lines();
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[0], "Lumeda Shell " + Version::VERSION() + " · " + server_.url() + " as alice");
  EXPECT_EQ(said[1], "Workspace Home · agent the one you last talked to · mode plan");
  Config saved = session->store().load();
  EXPECT_EQ(saved.agentId, std::nullopt);
  EXPECT_EQ(saved.agent, std::nullopt);
  EXPECT_EQ(saved.mode, "plan");
}

TEST_F(SetUpTest, AServerThatDoesNotTakeThisClient) {
  api_.compatibility(Answer::json(FJson{{"compatible", false}}));
  EXPECT_EQ(failure([&] { session->setUp(); }), "This server does not take this client.");
  EXPECT_TRUE(api_.calls("Workspaces").empty());
  api_.compatibility(Answer::json(FJson{{"compatible", false}, {"reason", "Too old."}}));
  EXPECT_EQ(failure([&] { session->setUp(); }), "Too old.");
  // A check that fails or cannot be read goes on.
  api_.compatibility(Answer::text("down", "text/plain", 503));
  EXPECT_NO_THROW(session->setUp());
}

TEST_F(SetUpTest, SeveralWorkspacesAreOfferedByTheChooser) {
  twoWorkspaces();
  answers("2\r");
  session->setUp();
  auto said = lines();
  EXPECT_NE(std::find(said.begin(), said.end(), "Workspaces"), said.end());
  EXPECT_NE(std::find(said.begin(), said.end(), "  2. Work"), said.end());
  EXPECT_NE(std::find(said.begin(), said.end(), "Workspace Work · agent Coder · mode auto"),
            said.end());

  start(Config{});
  answers("\r");
  EXPECT_EQ(failure([&] { session->setUp(); }), "No workspace chosen.");
}

TEST_F(SetUpTest, ShowMainGoesBackToTheMainView) {
  session->setUp();
  region();
  session->viewing.store(std::make_shared<const std::string>("s-1"));
  session->reading.store(std::make_shared<const std::string>("s-1"));
  session->region()->setFocused(true);
  session->showMain();
  EXPECT_EQ(session->viewingKey(), "");
  EXPECT_EQ(session->reading.load(), nullptr);
  EXPECT_EQ(session->viewed.load(), nullptr);
  EXPECT_FALSE(session->region()->focused());
}

}  // namespace
}  // namespace lumeda
