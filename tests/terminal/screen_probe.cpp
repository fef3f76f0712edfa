// A small program for the terminal tests: the session's screen layout on the
// real console, without a server. It prepares the screen, reserves the
// status area, prints a welcome block, goes to the foot, and has another
// thread say numbered lines. A window-size change repaints; "q" closes down
// the way a session does (status area cleared and closed, terminal given
// back) and ends.
//
//   screen_probe [--welcome N] [--lines N]
//
// The line reader is whatever makeReader gives; until the real one is
// plugged in, a plain one prints each line as it comes.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/Background.h"
#include "config/Config.h"
#include "config/ConfigStore.h"
#include "client/LumedaClient.h"
#include "render/LiveRegion.h"
#include "session/Interactive.h"
#include "session/PromptReader.h"
#include "tty/StatusLines.h"
#include "tty/SystemTerminal.h"
#include "tty/TtyInput.h"

namespace {

using namespace lumeda;

volatile std::sig_atomic_t windowChanged = 0;

void onWindow(int) { windowChanged = 1; }

// Prints each line where the output stands; no line is being read.
class PlainReader : public PromptReader {
 public:
  explicit PlainReader(std::shared_ptr<Terminal> terminal) : terminal_(std::move(terminal)) {}
  void printAbove(std::string_view line) override {
    terminal_->write(std::string(line) + "\r\n");
    terminal_->flush();
  }
  void setPrompt(std::string) override {}
  void redrawPrompt() override {}
  void post(std::function<void()> task) override { task(); }

 private:
  std::shared_ptr<Terminal> terminal_;
};

std::shared_ptr<PromptReader> makeReader(const std::shared_ptr<Terminal>& terminal) {
  return std::make_shared<PlainReader>(terminal);
}

int number(int argc, char** argv, std::string_view name, int fallback) {
  for (int i = 1; i + 1 < argc; ++i)
    if (argv[i] == name) return std::atoi(argv[i + 1]);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int welcome = number(argc, argv, "--welcome", 3);
  const int lines = number(argc, argv, "--lines", 40);
  ThreadName::set("main");

  struct sigaction action {};
  action.sa_handler = onWindow;
  sigemptyset(&action.sa_mask);
  sigaction(SIGWINCH, &action, nullptr);

  auto terminal = std::make_shared<SystemTerminal>(std::nullopt);
  const std::string dir = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
  auto store = std::make_shared<ConfigStore>(dir + "/screen-probe-unused.json");
  Config config;
  config.workspace = "Probe";
  auto client = std::make_shared<LumedaClient>("http://127.0.0.1:9");
  Interactive session(terminal, store, config, client, Interactive::Wanted{});

  std::optional<termios> saved = terminal->raw();
  const bool fancy = terminal->fancy();
  if (fancy) session.takeScreen();
  std::shared_ptr<StatusLines> status = StatusLines::open(terminal, session.sharedLock());
  if (status) status->update({"", "", "", ""});
  session.setStatus(status);
  session.setReader(makeReader(terminal));
  auto region = std::make_shared<LiveRegion>(
      [terminal](const std::string& s) {
        terminal->write(s);
        terminal->flush();
      },
      [&session] { return session.width(); }, fancy, session.theme(),
      LiveRegion::unicodeFor(terminal->charset()));
  region->setAnchored(status && fancy);
  session.setRegion(region);

  for (int i = 1; i <= welcome; ++i) session.say("welcome " + std::to_string(i));
  session.welcomeLines = welcome;
  if (fancy) session.toFoot();
  session.footer();

  std::thread sayer([&session, lines] {
    ThreadName::set("probe-sayer");
    for (int i = 1; i <= lines; ++i) session.say("line " + std::to_string(i));
  });

  TtyInput& keys = terminal->keys();
  // Bounded: the tests end the probe with "q" long before an hour is up.
  for (int round = 0; round < 72'000; ++round) {
    if (windowChanged) {
      windowChanged = 0;
      session.repaint();
    }
    int32_t key = keys.read(50);
    if (key == 'q' || key == TtyInput::END) break;
  }
  sayer.join();

  if (status) status->close();
  if (saved) terminal->restore(*saved);
  terminal->close();
  return 0;
}
