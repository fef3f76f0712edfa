#pragma once
// A session with its turns and goals against the fake server's goals world:
// the fake terminal's screen, keys through a real pipe on the real clock,
// a live region that draws with escape sequences, colours off.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "config/ConfigStore.h"
#include "commands/CommandTable.h"
#include "fakeserver/ApiScenario.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/GoalsScenario.h"
#include "goals/InteractiveGoals.h"
#include "session/Interactive.h"
#include "support/TestSupport.h"
#include "turns/TurnFixture.h"
#include "turns/Turns.h"

namespace lumeda::test {

struct GoalIt : ::testing::Test {
  using Variant = fake::GoalsScenario::Variant;

  EnvGuard noColour{"NO_COLOR", std::string("1")};
  TempDir dir;
  fake::FakeServer server;
  fake::ApiScenario api{server};
  std::unique_ptr<fake::GoalsScenario> world;
  std::shared_ptr<PipeTerminal> terminal = std::make_shared<PipeTerminal>();
  std::unique_ptr<Interactive> session;
  std::unique_ptr<Turns> turns;
  std::unique_ptr<InteractiveGoals> goals;
  std::shared_ptr<LiveRegion> region;
  std::shared_ptr<Conversation> main;

  void TearDown() override {
    goals.reset();
    turns.reset();
    session.reset();
  }

  void start(Variant variant = Variant::Plain, std::shared_ptr<PipeTerminal> keys = nullptr) {
    if (keys) terminal = std::move(keys);
    world = std::make_unique<fake::GoalsScenario>(api, server, variant);
    auto store = std::make_shared<ConfigStore>(dir / "lumeda-shell.json");
    auto client = std::make_shared<LumedaClient>(server.url());
    session = std::make_unique<Interactive>(terminal, store, Config{}, client, Interactive::Wanted{});
    session->setSlashTable(CommandTable::slash());
    region = std::make_shared<LiveRegion>(
        [t = terminal](const std::string& s) {
          t->write(s);
          t->flush();
        },
        [t = terminal] { return t->size().columns; }, true, session->theme(), true);
    session->setRegion(region);
    inWorkspace("w1", "Home");
    turns = std::make_unique<Turns>(*session);
    goals = std::make_unique<InteractiveGoals>(*session, *turns);
  }

  void inWorkspace(const std::string& id, const std::string& name) {
    main = std::make_shared<Conversation>(session->api(), Workspace(id, name, std::nullopt),
                                          Agent("a1", "Coder", std::nullopt, true, {}, {}), "auto");
    session->setConversation(main);
  }

  // The command on a thread of its own, so the test can type meanwhile.
  std::thread goalAside(const std::string& argument) {
    return std::thread([this, argument] { goals->goal(argument); });
  }

  // The lines said in the main chat's view.
  std::vector<std::string> said() const { return session->transcript.lines(false, ""); }
  bool saidLine(const std::string& line) const {
    for (const std::string& l : said())
      if (l == line) return true;
    return false;
  }
  std::string screen() const { return terminal->written(); }
  bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }

  std::vector<fake::ApiScenario::Call> calls(const std::string& operation) const {
    return api.calls(operation);
  }
  // The verdict lines, in the order said.
  std::vector<std::string> verdicts() const {
    std::vector<std::string> out;
    for (const std::string& l : said())
      if (l.rfind("◆ Goal · iteration", 0) == 0) out.push_back(l);
    return out;
  }

  // The message of the LumedaException or invalid_argument `act` ends with.
  template <class F>
  static std::string refusal(F act) {
    try {
      act();
    } catch (const LumedaException& e) {
      return e.message();
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "(no refusal)";
  }

  static fake::Json state(int iteration, std::optional<int> max, const char* status,
                          std::optional<std::string> feedback = std::nullopt) {
    return fake::Json{{"goal", "ship it"},
                      {"condition", "CI is green"},
                      {"iteration", iteration},
                      {"maxIterations", max ? fake::Json(*max) : fake::Json(nullptr)},
                      {"status", status},
                      {"lastFeedback", feedback ? fake::Json(*feedback) : fake::Json(nullptr)}};
  }
};

}  // namespace lumeda::test
