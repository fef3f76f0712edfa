#pragma once
// A session for whole turns against the fake server: the fake terminal's
// screen, with keys coming through a real pipe on the real clock (the key
// reader then waits as it would on a terminal), and a live region.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "config/ConfigStore.h"
#include "commands/CommandTable.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/TurnsScenario.h"
#include "session/Interactive.h"
#include "support/TestSupport.h"
#include "tty/FakeTerminal.h"
#include "tty/TtyInput.h"
#include "turns/Turns.h"

namespace lumeda::test {

using namespace std::chrono_literals;

class PipeTerminal : public FakeTerminal {
 public:
  PipeTerminal() : FakeTerminal(30, 100) {
    if (::pipe(fds_) != 0) throw std::runtime_error("no pipe");
    input_ = std::make_unique<TtyInput>(fds_[0]);
  }
  ~PipeTerminal() override {
    input_.reset();
    ::close(fds_[0]);
    ::close(fds_[1]);
  }
  TtyInput& keys() override { return *input_; }
  void keyIn(std::string_view bytes) {
    if (::write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("short write");
  }

 private:
  int fds_[2] = {-1, -1};
  std::unique_ptr<TtyInput> input_;
};

inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

struct TurnIt : ::testing::Test {
  EnvGuard noColour{"NO_COLOR", std::string("1")};
  TempDir dir;
  fake::FakeServer server;
  std::unique_ptr<fake::TurnsScenario> scenario;
  std::shared_ptr<PipeTerminal> terminal = std::make_shared<PipeTerminal>();
  std::unique_ptr<Interactive> session;
  std::unique_ptr<Turns> turns;
  std::shared_ptr<LiveRegion> region;
  std::shared_ptr<Conversation> main;

  void TearDown() override {
    turns.reset();
    session.reset();
  }

  void start(fake::TurnsScenario::Flow flow, bool ansi = true) {
    scenario = std::make_unique<fake::TurnsScenario>(server, flow);
    auto store = std::make_shared<ConfigStore>(dir / "lumeda-shell.json");
    auto client = std::make_shared<LumedaClient>(server.url());
    session = std::make_unique<Interactive>(terminal, store, Config{}, client, Interactive::Wanted{});
    session->setSlashTable(CommandTable::slash());
    region = std::make_shared<LiveRegion>(
        [t = terminal](const std::string& s) {
          t->write(s);
          t->flush();
        },
        [t = terminal] { return t->size().columns; }, ansi, session->theme(), true);
    session->setRegion(region);
    main = std::make_shared<Conversation>(session->api(), Workspace("w1", "Home", std::nullopt),
                                          Agent("a1", "Coder", std::nullopt, true, {}, {}), "auto");
    session->setConversation(main);
    session->cachedAgents = {Agent("a1", "Coder", std::nullopt, true, {}, {}),
                             Agent("a2", "Scout", std::nullopt, true, {}, {})};
    turns = std::make_unique<Turns>(*session);
  }

  // Runs the turn on a thread of its own; the test acts meanwhile.
  std::thread turnAside(const std::string& text) {
    return std::thread([this, text] { turns->turn(text); });
  }

  std::string screen() const { return terminal->written(); }
  bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
  size_t count(const std::string& method, const std::string& path) const {
    return server.requests(method, path).size();
  }
  // The GraphQL calls of one operation, by the operation's name in the body.
  std::vector<fake::Json> graphql(const std::string& operation) const {
    std::vector<fake::Json> out;
    for (const auto& r : server.requests("POST", "/graphql")) {
      fake::Json body = r.json();
      if (body.is_object() && body.value("query", "").find(operation) != std::string::npos)
        out.push_back(body.value("variables", fake::Json::object()));
    }
    return out;
  }
  std::vector<fake::Json> streams() const {
    std::vector<fake::Json> out;
    for (const auto& r : server.requests()) {
      if (r.method == "POST" && r.path.ends_with("/stream")) out.push_back(r.json());
    }
    return out;
  }
};

}  // namespace lumeda::test
