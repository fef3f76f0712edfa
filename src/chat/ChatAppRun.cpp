// The chat's start-up and close-down, and the signals it takes over.

#include <signal.h>

#include <chrono>
#include <iostream>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "chat/ChatApp.h"
#include "localcmd/CommandPolicy.h"
#include "localcmd/CommandRunner.h"
#include "update/SessionUpdate.h"

namespace lumeda {

namespace {

// The command handler asks the person through a function.
class FunctionApprover : public Approver {
 public:
  using Ask = std::function<Approval(const RunRequest&, const Decision&)>;
  explicit FunctionApprover(Ask ask) : ask_(std::move(ask)) {}
  Approval ask(const RunRequest& request, const Decision& decision) override {
    return ask_(request, decision);
  }

 private:
  Ask ask_;
};

template <class F>
void ignoringFailure(F&& f) {
  try {
    f();
  } catch (...) {
    // Tidying up at the end: the next step runs whatever this one did.
  }
}

}  // namespace

int ChatApp::run() {
  Interactive& s = session_;
  const std::shared_ptr<Terminal> terminal = s.terminal();
  const bool fancy = terminal->fancy();
  if (fancy) s.takeScreen();
  s.screen()->forget();

  if (s.screen()->openStatus())
    ignoringFailure([&] { s.screen()->showStatus(std::vector<std::string>(Interactive::BARS)); });

  // Every way out from here leaves the screen whole: the status area
  // cleared and closed, a started poller stopped, the history saved.
  bool poller = false;
  auto closeDown = [this, &s, &poller] {
    if (poller) {
      // What still waits for an answer is answered, so no command thread hangs.
      ignoringFailure([&] { approvals_->approvals->closeApprovals(); });
      if (auto device = s.device()) ignoringFailure([&] { device->stop(); });
    }
    // What comes after the session goes right under its last line.
    ignoringFailure([&] { s.closeUp(); });
    ignoringFailure([&] { s.screen()->showStatus({}); });
    if (poller) ignoringFailure([&] { waitForCommands(); });
    ignoringFailure([&] { s.screen()->closeStatus(); });
    if (auto reader = s.lineReader()) ignoringFailure([&] { reader->saveHistory(); });
    // A command thread (an approval, a report) or a session count can still
    // be waiting when run() returns and the parts go: from here on none
    // reaches them or the session. One already inside holds the lock, so
    // this waits for it.
    reach_.close();
    s.letGo();
  };

  try {
    buildReader();

    auto region = std::make_shared<LiveRegion>(
        [terminal](const std::string& text) {
          terminal->write(text);
          terminal->flush();
        },
        [&s] { return s.width(); }, fancy, s.theme(), s.unicode(), s.clock());
    region->setAnchored(s.screen()->hasStatus() && fancy);
    region->setScreen(s.screen());
    s.setRegion(region);

    s.takeSignals();

    const std::shared_ptr<const Config> config = s.config();
    auto policy = std::make_shared<const CommandPolicy>(config->commands);
    // The command threads keep the approver and the rule keeper as long as
    // they run, which can be after the session: they reach the approvals
    // only while the chat runs, and are declined or refused after it.
    const std::weak_ptr<ChatApp> reach = reach_.weak();
    auto approver = std::make_shared<FunctionApprover>(
        [reach](const RunRequest& request, const Decision& decision) -> Approval {
          // Copied, not called with the application held: the answer comes
          // from the person on the main thread.
          std::shared_ptr<Approvals> approvals;
          if (std::shared_ptr<ChatApp> app = reach.lock()) approvals = app->approvals_->approvals;
          return approvals ? approvals->approve(request, decision) : Approval::declined();
        });
    std::shared_ptr<DeviceReport> report = approvals_->report;
    s.setHandler(std::make_shared<CommandHandler>(
        policy, CommandRunner(config->shell), approver, report,
        [reach]() -> std::string {
          std::shared_ptr<ChatApp> app = reach.lock();
          if (!app) return "ask";
          Interactive& session = app->session_;
          if (auto running = session.turnConversation.load()) return running->mode();
          if (auto main = session.conversation()) return main->mode();
          return session.config()->mode;
        },
        [reach](const std::string& pattern) -> std::string {
          std::shared_ptr<Approvals> approvals;
          if (std::shared_ptr<ChatApp> app = reach.lock()) approvals = app->approvals_->approvals;
          if (!approvals) throw LumedaException("The session had already ended.");
          return approvals->keepRule(pattern);
        }));

    try {
      s.setUp();
      sayNews(SessionUpdate::startingNews(s, watch_));
      s.say("");
    } catch (const LumedaException& e) {
      closeDown();
      const std::string message = e.message().empty() ? "Could not start." : e.message();
      terminal->write(s.theme().danger(Text::safe(message)) + "\n");
      terminal->flush();
      return 1;
    }

    const Theme& t = s.theme();
    for (const std::string& problem : policy->problems())
      s.say(t.warning("Rule skipped: " + Text::safe(problem)));
    for (const std::string& entry : t.unknown())
      s.say(t.warning("Theme entry ignored: " + Text::safe(entry)));
    s.welcomeLines = static_cast<int32_t>(s.transcript.lines(s.unfolded.load(), "").size());
    if (fancy) s.toFoot();

    s.setDevice(std::make_shared<DeviceLoop>(s.client(), s.handler(), report, 25, 5000));
    poller = true;
    s.device()->start();

    s.footer();
    SessionUpdate::lookForUpdate(s, watch_);

    loop();
  } catch (...) {
    closeDown();
    throw;
  }
  closeDown();
  return waitEnded_.load() ? 130 : 0;
}

void ChatApp::waitForCommands() {
  // A command the agent started finishes within its own time limit and its
  // answer is posted: leaving now would leave it running unsupervised.
  // Ctrl+C from here on ends them instead (see signalled).
  closing_.store(true);
  const bool waited = DeviceLoop::waitForRunning([&](const std::string& command) {
    session_.say(session_.theme().muted("Waiting for " + Text::safeCommand(command) + " to finish."));
  });
  // The answers of the commands that just ended are on their way; a job
  // handed out too late to be seen running gets the same moment.
  if (waited || DeviceLoop::jobsRunning() > 0) DeviceLoop::waitForJobs(std::chrono::seconds(2));
  // Whatever is still being handled now would start its command after the
  // session: it is refused, or ended if it started.
  if (DeviceLoop::jobsRunning() > 0) DeviceLoop::endJobs(std::chrono::seconds(1));
}

void ChatApp::signalled(int signo) {
  if (signo != SIGINT) {
    session_.signalled(signo);
    return;
  }
  if (closing_.load()) {
    // Ctrl+C while the close-down waits for commands: they are killed
    // with all they started and answered as ended; the session then ends
    // as an interrupted program does.
    waitEnded_.store(true);
    DeviceLoop::endJobs(std::chrono::seconds(1));
    return;
  }
  if (session_.phase.load() == Phase::TURN) {
    turns_.interruptTurn();
    return;
  }
  auto reader = session_.lineReader();
  if (reader && reader->reading()) reader->interrupt();
}

void ChatApp::endCommands() {
  if (auto device = session_.device()) device->stop();
  DeviceLoop::endJobs(std::chrono::seconds(1));
}

}  // namespace lumeda
