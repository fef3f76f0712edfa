// A small program for the terminal tests: the session's screen layout on the
// real console, without a server. It prepares the screen, reserves the
// status area, prints a welcome block, goes to the foot, and has another
// thread say numbered lines. A window-size change repaints; "q" closes down
// the way a session does (status area cleared and closed, terminal given
// back) and ends.
//
//   screen_probe [--welcome N] [--lines N]
//
// The line reader is whatever makeReader gives: a plain one that prints
// each line as it comes. With --reader the probe reads lines with the
// session's own line reader instead and says each back ("LINE [...]",
// "INTERRUPTED [...]", "END"); a few lines drive the rest:
//   /spam        another thread says 30 lines, 30 ms apart, while one types
//   /interrupt   another thread interrupts the read 1.5 s later
//   /own-words   the next read is one of the session's own questions (no commands)
//   /quit        ends the probe
// With PROBE_SLOW_COMPLETER set, Tab's completer sleeps that many seconds.
//   screen_probe --reader CONFIG-FILE

#include <pthread.h>

#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "base/Background.h"
#include "chat/ChatApp.h"
#include "commands/CommandTable.h"
#include "config/Config.h"
#include "config/ConfigStore.h"
#include "client/LumedaClient.h"
#include "render/LiveRegion.h"
#include "session/Interactive.h"
#include "session/PromptReader.h"
#include "session/ShellLineReader.h"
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


// Lines read with the session's line reader until /quit or the end of input.
int readerMode(const std::string& configFile) {
  // The window-size signal is read by a thread of its own, as the Shell does.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGWINCH);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  SystemTerminal::useUtf8();

  auto terminal = std::make_shared<SystemTerminal>(std::nullopt);
  auto store = std::make_shared<ConfigStore>(configFile);
  Config config;
  config.workspace = "Probe";
  auto client = std::make_shared<LumedaClient>("http://127.0.0.1:9");
  Interactive session(terminal, store, config, client, Interactive::Wanted{});
  session.setSlashTable(CommandTable::slash());
  session.setConversation(std::make_shared<Conversation>(
      session.api(), Workspace("w1", "Probe", std::nullopt),
      Agent("a1", "Ada", std::nullopt, true, {}, {}), "ask"));
  ChatApp app(session);

  const bool fancy = terminal->fancy();
  if (fancy) session.takeScreen();
  const bool status = session.screen()->openStatus();
  if (status) session.screen()->showStatus({"", "", "", ""});
  auto region = std::make_shared<LiveRegion>(
      [terminal](const std::string& s) {
        terminal->write(s);
        terminal->flush();
      },
      [&session] { return session.width(); }, fancy, session.theme(),
      LiveRegion::unicodeFor(terminal->charset()));
  region->setAnchored(status && fancy);
  session.setRegion(region);
  std::shared_ptr<ShellLineReader> reader = app.buildReader();
  // The paste keys reach a visible stand-in for the clipboard.
  ShellLineReader* pasting = reader.get();
  reader->addWidget("probe-paste", [pasting](int, int) { pasting->insert("[pasted]"); });
  reader->bind("\x16", "probe-paste");
  reader->bind("\x1bv", "probe-paste");
  if (const char* slow = std::getenv("PROBE_SLOW_COMPLETER")) {
    const int seconds = std::atoi(slow);
    reader->setCompleter([seconds](const std::string&) -> std::vector<Completion> {
      std::this_thread::sleep_for(std::chrono::seconds(seconds));
      return {{"/slow-answer", std::nullopt, true}};
    });
  }

  std::jthread windows([&](std::stop_token stop) {
    ThreadName::set("lumeda-shell-signals");
    const timespec tick{0, 100 * 1000 * 1000};
    while (!stop.stop_requested()) {
      if (sigtimedwait(&signals, nullptr, &tick) != SIGWINCH) continue;
      if (session.phase.load() == Phase::READING) {
        reader->windowChanged();
      } else {
        session.repaint();
      }
    }
  });

  session.say("screen probe");
  session.welcomeLines = 1;
  if (fancy) session.toFoot();
  // Bounded: the tests end the probe with /quit long before.
  // "/own-words" makes the next read one of the session's own questions,
  // where typed words are not commands.
  bool ownWords = false;
  for (int round = 0; round < 10'000; ++round) {
    session.footer();
    session.alignToFoot();
    session.phase.store(Phase::READING);
    ShellLineReader::Options options;
    options.commands = !ownWords;
    ownWords = false;
    ShellLineReader::Read r = reader->readLine(session.framedPrompt(), std::nullopt, options);
    session.phase.store(Phase::OTHER);
    if (r.kind == ShellLineReader::Read::Kind::END) {
      session.say("END");
      break;
    }
    if (r.kind == ShellLineReader::Read::Kind::INTERRUPTED) {
      session.say("INTERRUPTED [" + r.text + "]");
      continue;
    }
    session.say("LINE [" + r.text + "]");
    if (r.text == "/quit") break;
    if (r.text == "/own-words") ownWords = true;
    if (r.text == "/spam") {
      std::thread([&session] {
        for (int i = 1; i <= 30; ++i) {
          session.say("spam line " + std::to_string(i) + " from another thread, whole");
          std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
      }).detach();
    }
    if (r.text == "/interrupt") {
      std::thread([reader] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        reader->interrupt();
      }).detach();
    }
  }
  windows.request_stop();
  if (status) session.screen()->closeStatus();
  reader->saveHistory();
  terminal->close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string_view(argv[1]) == "--reader") return readerMode(argv[2]);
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
  session.setSlashTable(CommandTable::slash());

  std::optional<termios> saved = terminal->raw();
  const bool fancy = terminal->fancy();
  if (fancy) session.takeScreen();
  const bool status = session.screen()->openStatus();
  if (status) session.screen()->showStatus({"", "", "", ""});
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

  if (status) session.screen()->closeStatus();
  if (saved) terminal->restore(*saved);
  terminal->close();
  return 0;
}
