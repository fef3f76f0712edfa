// The models a goal's reviewer is picked from: a failed first ask is asked
// again, and another workspace asks afresh, once per workspace.

#include <gtest/gtest.h>

#include <atomic>

#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "SessionFixture.h"

namespace lumeda {
namespace {

class ModelsCached : public test::SessionFixture {
 protected:
  fake::FakeServer server_;
  fake::ApiScenario api_{server_};

  void SetUp() override { make(Config{}, server_.url()); }

  void inWorkspace(const std::string& id) {
    session->setConversation(std::make_shared<Conversation>(
        session->api(), Workspace(id, id, std::nullopt), std::nullopt, "ask"));
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const Model& m : session->modelsCached()) out.push_back(m.name());
    return out;
  }
  std::vector<std::string> asked() {
    std::vector<std::string> out;
    for (const auto& call : api_.calls("Models")) out.push_back(call.variables.value("workspaceId", ""));
    return out;
  }
};

TEST_F(ModelsCached, AFailedAskIsAskedAgainAndAWorkspaceKeepsItsOwn) {
  std::atomic<int> refusals{1};
  api_.answer("Models", [&](const fake::GraphqlCall& call) {
    if (refusals.fetch_sub(1) > 0) return fake::Answer::error("The models are not available.");
    std::string ws = call.variables.value("workspaceId", "");
    if (ws == "lab") return fake::Answer::data(fake::Json{{"models", fake::Json::array({{{"id", "m9"}, {"name", "Lab Model"}}})}});
    return fake::Answer::data(fake::Json{{"models", fake::Json::array({{{"id", "m1"}, {"name", "Judge"}},
                                                           {{"id", "m2"}, {"name", "Big Model"}}})}});
  });
  EXPECT_TRUE(names().empty());  // no conversation yet: nothing, and nothing raised
  inWorkspace("home");
  EXPECT_TRUE(names().empty());  // refused
  EXPECT_EQ(names(), (std::vector<std::string>{"Judge", "Big Model"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"Judge", "Big Model"}));
  inWorkspace("lab");
  EXPECT_EQ(names(), (std::vector<std::string>{"Lab Model"}));
  EXPECT_EQ(names(), (std::vector<std::string>{"Lab Model"}));
  EXPECT_EQ(asked(), (std::vector<std::string>{"home", "home", "lab"}));
}

}  // namespace
}  // namespace lumeda
