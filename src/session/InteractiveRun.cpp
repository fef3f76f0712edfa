// The session's start-up and close-down, the signals it takes over, and the
// plain stand-ins for the seams nothing has plugged.

#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <thread>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "localcmd/CommandPolicy.h"
#include "localcmd/CommandRunner.h"
#include "session/Interactive.h"
#include "session/SayReport.h"
#include "session/Trace.h"
#include "tty/SignalThread.h"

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

int Interactive::run() {
  const bool fancy = terminal_->fancy();
  if (fancy) takeScreen();
  screen_->forget();

  if (screen_->openStatus())
    ignoringFailure([&] { screen_->showStatus(std::vector<std::string>(BARS)); });

  // Every way out from here leaves the screen whole: the status area
  // cleared and closed, a started poller stopped, the history saved.
  bool poller = false;
  auto closeDown = [this, &poller] {
    if (poller) {
      if (hooks_.closeApprovals) {
        ignoringFailure([&] { hooks_.closeApprovals(); });
      } else {
        ignoringFailure([&] { declineWaiting(); });
      }
      if (auto device = device_) ignoringFailure([&] { device->stop(); });
    }
    // What comes after the session goes right under its last line.
    ignoringFailure([&] { closeUp(); });
    ignoringFailure([&] { screen_->showStatus({}); });
    if (poller) ignoringFailure([&] { waitForCommands(); });
    ignoringFailure([&] { screen_->closeStatus(); });
    if (auto reader = lineReader_) ignoringFailure([&] { reader->saveHistory(); });
    // What the layers above plugged into the hooks may go as soon as run()
    // returns, while another thread (a session count, a command's report)
    // can still be waiting for the server: from here on none reaches the
    // session. One already inside it holds it, so this waits for it.
    letGo();
  };

  try {
    buildReader();
    if (!hooks_.readLine) {
      hooks_.readLine = [this](const std::string& prompt) -> std::optional<std::string> {
        ShellLineReader::Read read = lineReader_->readLine(prompt, std::nullopt, {});
        if (read.kind == ShellLineReader::Read::Kind::END) throw InputEnded();
        if (read.kind == ShellLineReader::Read::Kind::INTERRUPTED) return std::nullopt;
        return read.text;
      };
    }

    auto terminal = terminal_;
    auto region = std::make_shared<LiveRegion>(
        [terminal](const std::string& text) {
          terminal->write(text);
          terminal->flush();
        },
        [this] { return width(); }, fancy, *theme_, unicode(), clock_);
    region->setAnchored(screen_->hasStatus() && fancy);
    region->setScreen(screen_);
    setRegion(region);

    signalsTaken_.store(true, std::memory_order_release);
    // A change of size before the session took the signals went unseen.
    columns_.store(UNREAD);

    const std::shared_ptr<const Config> config = this->config();
    auto policy = std::make_shared<const CommandPolicy>(config->commands);
    const std::weak_ptr<Interactive> reach = weak();
    auto approver = std::make_shared<FunctionApprover>(
        [reach](const RunRequest& request, const Decision& decision) -> Approval {
          std::function<Approval(const RunRequest&, const Decision&)> approve;
          // Copied, not called with the session held: the answer comes from
          // the person on the session's own thread.
          if (std::shared_ptr<Interactive> s = reach.lock()) approve = s->hooks_.approve;
          return approve ? approve(request, decision) : Approval::declined();
        });
    std::shared_ptr<DeviceReport> report = hooks_.report;
    if (!report) {
      report = std::make_shared<SayReport>(theme_, [reach](const std::string& line) {
        if (std::shared_ptr<Interactive> s = reach.lock()) s->say(line);
      });
    }
    setHandler(std::make_shared<CommandHandler>(
        policy, CommandRunner(config->shell), approver, report,
        [reach]() -> std::string {
          std::shared_ptr<Interactive> s = reach.lock();
          if (!s) return "ask";
          if (auto running = s->turnConversation.load()) return running->mode();
          if (auto main = s->conversation()) return main->mode();
          return s->config()->mode;
        },
        [reach](const std::string& pattern) -> std::string {
          std::function<std::string(const std::string&)> keep;
          {
            std::shared_ptr<Interactive> s = reach.lock();
            if (!s) throw LumedaException("The session had already ended.");
            keep = s->hooks_.keepRule;
            if (!keep) return s->keepAllowRule(pattern);
          }
          return keep(pattern);
        }));

    try {
      setUp();
    } catch (const LumedaException& e) {
      closeDown();
      const std::string message = e.message().empty() ? "Could not start." : e.message();
      terminal_->write(theme_->danger(Text::safe(message)) + "\n");
      terminal_->flush();
      return 1;
    }

    const Theme& t = *theme_;
    for (const std::string& problem : policy->problems())
      say(t.warning("Rule skipped: " + Text::safe(problem)));
    for (const std::string& entry : theme_->unknown())
      say(t.warning("Theme entry ignored: " + Text::safe(entry)));
    welcomeLines = static_cast<int32_t>(transcript.lines(unfolded.load(), "").size());
    if (fancy) toFoot();

    setDevice(std::make_shared<DeviceLoop>(client_, handler_, report, 25, 5000));
    poller = true;
    device_->start();

    footer();
    if (hooks_.lookForUpdate) hooks_.lookForUpdate();

    loop();
  } catch (...) {
    closeDown();
    throw;
  }
  closeDown();
  return waitEnded_.load() ? 130 : 0;
}

void Interactive::waitForCommands() {
  // A command the agent started finishes within its own time limit and its
  // answer is posted: leaving now would leave it running unsupervised.
  // Ctrl+C from here on ends them instead (see signalled).
  closing_.store(true);
  const bool waited = DeviceLoop::waitForRunning([&](const std::string& command) {
    say(theme_->muted("Waiting for " + Text::safeCommand(command) + " to finish."));
  });
  // The answers of the commands that just ended are on their way; a job
  // handed out too late to be seen running gets the same moment.
  if (waited || DeviceLoop::jobsRunning() > 0) DeviceLoop::waitForJobs(std::chrono::seconds(2));
  // Whatever is still being handled now would start its command after the
  // session: it is refused, or ended if it started.
  if (DeviceLoop::jobsRunning() > 0) DeviceLoop::endJobs(std::chrono::seconds(1));
}

void Interactive::declineWaiting() {
  while (std::optional<std::shared_ptr<const Pending>> pending = approvals.poll())
    if (*pending) (*pending)->complete(Approval::declined());
}

std::string Interactive::keepAllowRule(const std::string& pattern) {
  Config saved = store_->update([&](const Config& now) {
    return now.copy([&](Config& next) { next.commands = next.commands.withAllow(pattern); });
  });
  if (auto handler = handler_) handler->policy(std::make_shared<const CommandPolicy>(saved.commands));
  setConfig(std::move(saved));
  return store_->path().string();
}

void Interactive::signalled(int signo) {
  if (signo == SIGWINCH) {
    const Terminal::Size size = terminal_->size();
    columns_.store(size.columns);
    Trace::log("window " + std::to_string(size.columns) + "x" + std::to_string(size.rows));
    auto reader = lineReader_;
    if (reader && reader->reading()) {
      // The reading thread redraws the prompt for the new size itself.
      reader->windowChanged();
    } else if (picking.load()) {
      // So does the thread with a list open, which holds the screen.
      terminal_->keys().wake(TtyInput::WINDOW);
    } else {
      repaint();
    }
    return;
  }
  if (signo == SIGTSTP) {
    stopped();
    return;
  }
  if (signo == SIGINT) {
    if (closing_.load()) {
      // Ctrl+C while the close-down waits for commands: they are killed
      // with all they started and answered as ended; the session then ends
      // as an interrupted program does.
      waitEnded_.store(true);
      DeviceLoop::endJobs(std::chrono::seconds(1));
      return;
    }
    if (phase.load() == Phase::TURN) {
      if (hooks_.interruptTurn) {
        hooks_.interruptTurn();
      } else if (auto running = turnConversation.load()) {
        running->interrupt();
      }
      return;
    }
    auto reader = lineReader_;
    if (reader && reader->reading()) reader->interrupt();
  }
}

namespace {

// The screen lock for a signal's work, or none when a chooser keeps it while
// the person chooses: the signal does not wait on the person.
std::unique_lock<Screen::Lock> holdScreen(Screen::Lock& lock) {
  std::unique_lock<Screen::Lock> held(lock, std::defer_lock);
  for (int i = 0; i < 50 && !held.try_lock(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return held;
}

}  // namespace

std::unique_lock<Screen::Lock> Interactive::leaveScreen() {
  std::unique_lock<Screen::Lock> held = holdScreen(lock());
  if (!held.owns_lock()) return held;
  // Under the screen lock, then the region's: a paused region draws nothing more.
  if (auto region = region_; region && region->ansi() && region->active())
    ignoringFailure([&] { region->pause(); });
  if (auto reader = lineReader_) ignoringFailure([&] { reader->clearFrame(); });
  ignoringFailure([&] { screen_->closeStatus(); });
  ignoringFailure([&] { closeUp(); });
  ignoringFailure([&] { terminal_->flush(); });
  return held;
}

void Interactive::stopped() {
  {
    std::unique_lock<Screen::Lock> held = holdScreen(lock());
    SignalThread::stopHere();
    if (!held.owns_lock()) return;
  }
  // Whatever happened on the terminal meanwhile, the screen is drawn anew.
  signalled(SIGWINCH);
}

void Interactive::endCommands() {
  if (hooks_.endCommands) {
    hooks_.endCommands();
    return;
  }
  if (auto device = device_) device->stop();
  DeviceLoop::endJobs(std::chrono::seconds(1));
}

}  // namespace lumeda
