#pragma once
// A session over a fake terminal, colours off, on the fake terminal's clock.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "config/ConfigStore.h"
#include "commands/CommandTable.h"
#include "session/Interactive.h"
#include "session/PromptReader.h"
#include "support/TestSupport.h"
#include "tty/FakeTerminal.h"

namespace lumeda::test {

// The line reader's printing contract: its last frame is kept under the
// screen lock; a line above erases the frame's rows, writes the line, and
// draws the frame again.
class FakeReader : public PromptReader {
 public:
  explicit FakeReader(std::shared_ptr<Terminal> terminal) : terminal_(std::move(terminal)) {}
  void printAbove(std::string_view line) override {
    std::string erase;
    for (int32_t i = 0; i < frameRows; ++i) erase += (i ? "\x1b[1A" : "\r") + std::string("\x1b[2K");
    if (pieces) {
      // As a real painter may: several writes, held together only by the screen lock.
      for (const std::string& piece : {erase, std::string(line), std::string("\r\n"), frame})
        terminal_->write(piece);
    } else {
      terminal_->write(erase + std::string(line) + "\r\n" + frame);
    }
    terminal_->flush();
  }
  void setPrompt(std::string prompt) override { prompts.push_back(std::move(prompt)); }
  void redrawPrompt() override { ++redraws; }
  void post(std::function<void()> task) override { task(); }

  std::string frame;
  int32_t frameRows = 0;
  bool pieces = false;
  std::vector<std::string> prompts;
  int32_t redraws = 0;

 private:
  std::shared_ptr<Terminal> terminal_;
};

struct SessionFixture : ::testing::Test {
  EnvGuard noColour{"NO_COLOR", std::string("1")};
  TempDir dir;
  std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>(30, 100);
  std::unique_ptr<Interactive> session;

  void SetUp() override { make(Config{}); }

  void make(Config config, std::string server = "http://127.0.0.1:9") {
    session.reset();
    auto store = std::make_shared<ConfigStore>(dir / "lumeda-shell.json");
    auto client = std::make_shared<LumedaClient>(server);
    session = std::make_unique<Interactive>(terminal, store, std::move(config), client,
                                            Interactive::Wanted{}, terminal->clock());
    session->setSlashTable(CommandTable::slash());
  }

  std::shared_ptr<LiveRegion> region(bool ansi = true) {
    auto r = std::make_shared<LiveRegion>(
        [t = terminal](const std::string& s) {
          t->write(s);
          t->flush();
        },
        [t = terminal] { return t->size().columns; }, ansi, session->theme(), true,
        terminal->clock());
    session->setRegion(r);
    return r;
  }

  // A line reader with the reader's own keys only, kept as the session's.
  std::shared_ptr<ShellLineReader> plainReader() {
    auto reader = std::make_shared<ShellLineReader>(
        terminal, session->screen(), [] {}, [] { return std::vector<std::string>{}; }, nullptr,
        dir / "lumeda-shell.history");
    session->setLineReader(reader);
    return reader;
  }

  std::shared_ptr<Conversation> conversation(std::string workspace = "Home") {
    auto c = std::make_shared<Conversation>(session->api(), Workspace("w1", workspace, std::nullopt),
                                            Agent("a1", "Ada", std::nullopt, true, {}, {}), "ask");
    session->setConversation(c);
    return c;
  }
};

}  // namespace lumeda::test
