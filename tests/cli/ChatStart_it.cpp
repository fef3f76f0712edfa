// Before the interactive session starts, against the fake server: who signs
// in when, the check of a cookie sign-in, and the mode saved.

#include "cli/ChatStart.h"

#include <gtest/gtest.h>

#include "base/LumedaException.h"
#include "cli/ScriptedPrompter.h"
#include "config/ConfigStore.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/SignInScenario.h"
#include "support/TestSupport.h"
#include "tty/FakeTerminal.h"

namespace lumeda {
namespace {

using fake::Answer;
using fake::Json;
using Lines = std::vector<std::string>;

class ChatStartTest : public ::testing::Test {
 protected:
  fake::FakeServer server_;
  fake::SignInScenario scenario_{server_};
  test::TempDir dir_;
  std::shared_ptr<ConfigStore> store_ = std::make_shared<ConfigStore>(dir_ / "lumeda-shell.json");
  test::ScriptedPrompter prompter_;
  FakeTerminal terminal_;
  std::string url_ = server_.url();

  void SetUp() override {
    scenario_.account("alice", "wonderland");
    scenario_.token("lmd_t1", "alice");
  }
  std::optional<ChatStart::Ready> prepare(Cli::Options options = {}) {
    return ChatStart::prepare(store_, options, terminal_, prompter_);
  }
  // Signed in by a cookie the server may or may not still know.
  void cookieSignIn(const std::string& cookie) {
    Config c;
    c.server = url_;
    c.user = "alice";
    c.cookies.put(fake::SignInScenario::COOKIE, cookie);
    store_->save(c);
  }
  size_t sessionChecks() const { return server_.requests("GET", "/api/session").size(); }
};

TEST_F(ChatStartTest, FirstRunWelcomesThenAsksForTheServer) {
  prompter_.answers = {url_, std::string("alice"), std::string("wonderland")};
  auto ready = prepare();
  ASSERT_TRUE(ready);
  EXPECT_EQ(terminal_.take(), "Welcome to Lumeda Shell. Which Lumeda server should it connect to?\n");
  ASSERT_FALSE(prompter_.log.empty());
  EXPECT_TRUE(prompter_.log[0].starts_with("ask ")) << prompter_.log[0];
  EXPECT_TRUE(ready->config.signedIn());
  EXPECT_EQ(ready->client->server(), url_);
}

TEST_F(ChatStartTest, SignedOutWithAServerSignsInThereWithoutTheWelcome) {
  Config c;
  c.server = url_;
  store_->save(c);
  prompter_.answers = {std::string("alice"), std::string("wonderland")};
  ASSERT_TRUE(prepare());
  EXPECT_EQ(terminal_.take(), "");
  EXPECT_EQ(prompter_.log.at(0), "ask Username");
}

TEST_F(ChatStartTest, AServerGivenSignsInAgainWhileSignedIn) {
  Config c;
  c.server = url_;
  c.token = "lmd_t1";
  store_->save(c);
  Cli::Options options;
  options.positional = url_;
  options.token = "lmd_t1";
  ASSERT_TRUE(prepare(options));
  EXPECT_EQ(prompter_.said(), Lines{"Signed in to " + url_ + " as alice with an access token."});
}

TEST_F(ChatStartTest, AnEndedCookieSessionSignsInAgainWithoutAskingTheName) {
  cookieSignIn("forgotten");
  prompter_.answers = {std::string("wonderland")};
  auto ready = prepare();
  ASSERT_TRUE(ready);
  EXPECT_EQ(terminal_.take(), "The session for " + url_ + " has ended; sign in again.\n");
  EXPECT_EQ(prompter_.log.at(0), "secret Password for alice");
  // The new session is not checked again.
  EXPECT_EQ(sessionChecks(), 1u);
  EXPECT_EQ(ready->client->cookies().count(fake::SignInScenario::COOKIE), 1u);
}

TEST_F(ChatStartTest, OnlyARefusalOfTheSignInMeansItEnded) {
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    cookieSignIn("forgotten");
    scenario_.sessionCheckOnce(Answer::json(Json{{"error", "No."}}, status));
    prompter_.answers = {std::string("wonderland")};
    EXPECT_TRUE(prepare());
    EXPECT_NE(terminal_.take().find("has ended"), std::string::npos);
  }
  // A server that is away for a moment: its sentence, and no question.
  cookieSignIn("forgotten");
  prompter_.log.clear();
  scenario_.sessionCheckOnce(Answer::json(Json{{"error", "Down for maintenance."}}, 503));
  try {
    prepare();
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.status(), 503);
    EXPECT_FALSE(e.message().empty());
  }
  EXPECT_TRUE(prompter_.log.empty());
  EXPECT_EQ(terminal_.take(), "");
}

TEST_F(ChatStartTest, ALiveCookieSessionGoesOnAndATokenIsNotChecked) {
  prompter_.answers = {std::string("alice"), std::string("wonderland")};
  Config c;
  c.server = url_;
  store_->save(c);
  ASSERT_TRUE(prepare());
  const size_t before = sessionChecks();
  prompter_.log.clear();
  ASSERT_TRUE(prepare());  // the cookie saved by the sign-in is still good
  EXPECT_TRUE(prompter_.log.empty());
  EXPECT_EQ(sessionChecks(), before + 1);

  c.token = "lmd_t1";
  store_->save(c);
  server_.clearLog();
  ASSERT_TRUE(prepare());
  EXPECT_EQ(sessionChecks(), 0u);
}

TEST_F(ChatStartTest, TheModeIsSavedBeforeTheSession) {
  Config c;
  c.server = url_;
  c.token = "lmd_t1";
  store_->save(c);
  Cli::Options options;
  options.mode = "plan";
  auto ready = prepare(options);
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->config.mode, "plan");
  EXPECT_EQ(store_->load().mode, "plan");
}

TEST_F(ChatStartTest, ACancelledSignInStartsNothing) {
  prompter_.answers = {std::nullopt};
  EXPECT_FALSE(prepare());
  EXPECT_TRUE(server_.requests("GET", "/api/session").empty());
}

}  // namespace
}  // namespace lumeda
