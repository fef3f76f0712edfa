// The session's completion sources against the fake server: the slash list
// never waits for the skills, Tab's proposals ask the server.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "config/ConfigStore.h"
#include "commands/CommandTable.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/SlashScenario.h"
#include "session/Interactive.h"
#include "session/PromptReader.h"
#include "support/TestSupport.h"
#include "tty/FakeTerminal.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;
using fake::ApiScenario;
using fake::FakeServer;
using fake::SlashScenario;

// A reader that counts what the session asks of it; posted work runs at once.
struct CountingReader : PromptReader {
  void printAbove(std::string_view line) override { printed.emplace_back(line); }
  void setPrompt(std::string) override {}
  void redrawPrompt() override {}
  void post(std::function<void()> task) override {
    ++posts;
    task();
  }
  void refresh() override { ++refreshes; }
  std::optional<Edited> edited() const override { return std::nullopt; }
  std::atomic<int32_t> posts{0};
  std::atomic<int32_t> refreshes{0};
  std::vector<std::string> printed;
};

std::vector<std::string> valuesOf(const std::vector<Completion>& made) {
  std::vector<std::string> out;
  for (const Completion& c : made) out.push_back(c.value);
  return out;
}

int64_t millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

class CompletionIt : public ::testing::Test {
 protected:
  test::EnvGuard noColour{"NO_COLOR", std::string("1")};
  FakeServer server;
  ApiScenario api{server};
  SlashScenario slash{api};
  test::TempDir dir;
  std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>(30, 100);
  std::shared_ptr<CountingReader> reader = std::make_shared<CountingReader>();
  std::unique_ptr<Interactive> session;
  std::unique_ptr<Api> sessionApi;

  void SetUp() override {
    Config config;
    config.server = server.url();
    config.token = "lmd_t1";
    auto client = std::make_shared<LumedaClient>(server.url(), std::string("lmd_t1"));
    session = std::make_unique<Interactive>(
        terminal, std::make_shared<ConfigStore>(dir / "lumeda-shell.json"), config, client,
        Interactive::Wanted{});
    session->setSlashTable(CommandTable::slash());
    session->setReader(reader);
    sessionApi = std::make_unique<Api>(*client);
    auto workspace = sessionApi->workspace("w1");
    ASSERT_TRUE(workspace);
    session->setConversation(std::make_shared<Conversation>(
        session->api(), *workspace, Agent("a1", "Coder", std::nullopt, true, {"Team"}, {}), "ask"));
    session->cachedAgents = {Agent("a1", "Coder", std::nullopt, true, {"Team"}, {}),
                             Agent("a2", "Scout", std::nullopt, true, {}, {})};
  }

  size_t skillCalls() const { return api.calls("WorkspaceSkills").size(); }
};

TEST_F(CompletionIt, SlashListNeverWaitsForTheSkills) {
  slash.holdSkills(2000ms);
  auto start = std::chrono::steady_clock::now();
  std::vector<Completion> first = session->slashChoices(std::string("/r"));
  EXPECT_LT(millisSince(start), 1500);  // generous: the answer is held 2 s
  EXPECT_EQ(valuesOf(first), (std::vector<std::string>{"/review", "/resume", "/rules"}));
  // More keys while the answer is on its way ask nothing more.
  session->slashChoices(std::string("/re"));
  session->slashChoices(std::string("/r"));
  // The refresh comes once the answer lands (bounded wait).
  for (int i = 0; i < 200 && reader->refreshes.load() == 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(reader->refreshes.load(), 1);
  EXPECT_EQ(reader->posts.load(), 1);
  EXPECT_EQ(skillCalls(), 1u);
  // The next look has the skills; "Help" is only the command.
  EXPECT_EQ(valuesOf(session->slashChoices(std::string("/r"))),
            (std::vector<std::string>{"/review", "/resume", "/rules", "/review-notes"}));
  EXPECT_EQ(valuesOf(session->slashChoices(std::string("/he"))),
            std::vector<std::string>{"/help"});
  EXPECT_EQ(skillCalls(), 1u);
  // "/" alone never looks at the skills.
  EXPECT_EQ(session->slashChoices(std::string("/")).size(), 30u);
  EXPECT_TRUE(reader->printed.empty());
}

TEST_F(CompletionIt, LoneSlashStartsNoFill) {
  EXPECT_EQ(session->slashChoices(std::string("/")).size(), 30u);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(skillCalls(), 0u);
  EXPECT_EQ(session->cachedSkills.peek(), nullptr);
}

TEST_F(CompletionIt, TabAsksTheServer) {
  const Completions& completions = session->completions();
  EXPECT_EQ(valuesOf(completions.complete("/resume ")),
            (std::vector<std::string>{"Plans for the week", "Fix the build", "Notes"}));
  EXPECT_EQ(valuesOf(completions.complete("/resume f")), std::vector<std::string>{"Fix the build"});
  EXPECT_EQ(api.calls("ChatSessions").size(), 2u);  // every Tab asks again
  // Tab fills the skills cache itself, once.
  EXPECT_EQ(valuesOf(completions.complete("/skill ")),
            (std::vector<std::string>{"Help", "review-notes"}));
  EXPECT_EQ(valuesOf(completions.complete("please $re")),
            std::vector<std::string>{"$review-notes"});
  EXPECT_EQ(skillCalls(), 1u);
  EXPECT_EQ(valuesOf(completions.complete("/workspace ")), std::vector<std::string>{"Home"});
  EXPECT_EQ(valuesOf(completions.complete("@S")), std::vector<std::string>{"@Scout"});
  EXPECT_EQ(valuesOf(completions.complete("/goal a until b reviewer ")),
            (std::vector<std::string>{"Judge", "Fast"}));
  EXPECT_EQ(valuesOf(completions.complete("/effort ")),
            (std::vector<std::string>{"high", "medium", "low", "minimal", "default"}));
}

TEST_F(CompletionIt, FailingChatsGiveNothingAndSayNothing) {
  slash.failChats(true);
  EXPECT_TRUE(session->completions().complete("/resume ").empty());
  EXPECT_EQ(api.calls("ChatSessions").size(), 1u);
  EXPECT_TRUE(reader->printed.empty());
  EXPECT_EQ(terminal->written(), "");
}

TEST_F(CompletionIt, FailingModelsOfferNothingAndAreAskedAgain) {
  api.answer("Models", fake::Answer::error("No models today.", "INTERNAL"));
  EXPECT_TRUE(session->completions().complete("/goal a until b reviewer ").empty());
  EXPECT_EQ(session->cachedModels.peek(), nullptr);
  api.answer("Models", fake::Answer::data(fake::Json{
                           {"models", fake::Json::array({{{"id", "m1"}, {"name", "Judge"}}})}}));
  EXPECT_EQ(valuesOf(session->completions().complete("/goal a until b reviewer ")),
            std::vector<std::string>{"Judge"});
  EXPECT_EQ(api.calls("Models").size(), 2u);
}

TEST_F(CompletionIt, SkillsFailureIsKeptAsNoSkills) {
  api.answer("WorkspaceSkills", fake::Answer::error("Broken.", "INTERNAL"));
  EXPECT_TRUE(session->completions().complete("/skill ").empty());
  EXPECT_TRUE(session->completions().complete("/skill ").empty());
  EXPECT_EQ(skillCalls(), 1u);
}

}  // namespace
}  // namespace lumeda
