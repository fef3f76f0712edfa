#include "cli/PrintMode.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iostream>
#include <thread>
#include <vector>
#include <ostream>

#include "base/Background.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "cli/Cli.h"
#include "cli/GatheredOutput.h"
#include "session/Connection.h"
#include "cli/PlainPrompter.h"
#include "cli/PrintApprover.h"
#include "cli/PrintReport.h"
#include "config/ConfigStore.h"
#include "client/Api.h"
#include "client/Conversation.h"
#include "client/LumedaClient.h"
#include "client/ReadPause.h"
#include "localcmd/CommandPolicy.h"
#include "localcmd/CommandRunner.h"
#include "render/Links.h"
#include "render/TurnRenderer.h"

namespace lumeda {

void PrintOutput::line(const std::string& text) {
  // Written as it is: a line of a megabyte is not copied to add its end.
  // Straight into the stream's buffer, as the stream's own write and put
  // would, without their guard object each time: this runs for every line.
  if (!out_.good()) return;
  std::streambuf& buffer = *out_.rdbuf();
  const auto size = static_cast<std::streamsize>(text.size());
  if (buffer.sputn(text.data(), size) != size || buffer.sputc('\n') == std::char_traits<char>::eof())
    out_.setstate(std::ios::badbit);
}

void PrintOutput::piece(std::string_view text) {
  if (!out_.good()) return;
  const auto size = static_cast<std::streamsize>(text.size());
  if (out_.rdbuf()->sputn(text.data(), size) != size) out_.setstate(std::ios::badbit);
}

PrintMode::PrintMode(std::shared_ptr<ConfigStore> store, Config config, std::shared_ptr<LumedaClient> client,
                     std::istream& input, std::ostream& out, std::ostream& err,
                     std::shared_ptr<const Theme> theme)
    : store_(std::move(store)),
      config_(std::move(config)),
      client_(std::move(client)),
      input_(input),
      out_(out),
      err_(err),
      theme_(std::move(theme)),
      report_(std::make_shared<PrintReport>(theme_, err_)),
      keeper_(std::make_shared<Keeper>()) {
  keeper_->owner = this;
}

PrintMode::~PrintMode() {
  std::lock_guard guard(keeper_->lock);
  keeper_->owner = nullptr;
}

std::string PrintMode::usageLine(const std::vector<std::optional<std::string>>& names,
                                 const Usage& usage) {
  std::string line;
  for (const auto& name : names) {
    if (!name) continue;
    if (!line.empty()) line += " · ";
    line += *name;
  }
  line += " · ↑" + TurnRenderer::tokens(usage.inputTokens()) + " ↓" +
          TurnRenderer::tokens(usage.outputTokens()) + " (" +
          TurnRenderer::tokens(usage.cachedInputTokens()) + " cached)";
  if (usage.cost()) line += " · " + TurnRenderer::cost(*usage.cost());
  return line;
}

std::string PrintMode::keepRule(const std::string& pattern) {
  Config saved = store_->update([&](const Config& current) {
    return current.copy([&](Config& c) { c.commands = c.commands.withAllow(pattern); });
  });
  if (handler_) handler_->policy(std::make_shared<const CommandPolicy>(saved.commands));
  return store_->path().string();
}

void PrintMode::waitForCommands() {
  // A command the agent started finishes within its own time limit and its
  // answer is posted: leaving now would leave it running unsupervised. A
  // question still waiting for the person is not waited for.
  const bool waited = DeviceLoop::waitForRunning([&](const std::string& command) {
    report_->write(theme_->muted("Waiting for " + Text::safeCommand(command) + " to finish."));
  });
  // The answers of the commands that just ended are on their way.
  if (waited) DeviceLoop::waitForJobs(std::chrono::seconds(2));
}

namespace {

// Ctrl+C, a closed terminal or a kill end print mode as they always did, but
// first the commands it started on the door's behalf are killed with all
// they started, and their answers get a second to reach the server.
class EndingSignals {
 public:
  EndingSignals() {
    sigemptyset(&set_);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set_, s);
    // Before any thread starts, so that every thread leaves them to this one.
    pthread_sigmask(SIG_BLOCK, &set_, &before_);
    signals_ = ::signalfd(-1, &set_, SFD_CLOEXEC);
    stop_ = ::eventfd(0, EFD_CLOEXEC);
    if (signals_ < 0 || stop_ < 0) return;
    thread_ = Background::start("lumeda-shell-signals", [this](std::stop_token) { watch(); });
  }
  ~EndingSignals() {
    if (stop_ >= 0) {
      uint64_t one = 1;
      (void)!::write(stop_, &one, sizeof one);
    }
    if (thread_.joinable()) thread_.join();
    if (signals_ >= 0) ::close(signals_);
    if (stop_ >= 0) ::close(stop_);
    pthread_sigmask(SIG_SETMASK, &before_, nullptr);
  }
  EndingSignals(const EndingSignals&) = delete;
  EndingSignals& operator=(const EndingSignals&) = delete;

 private:
  void watch() {
    pollfd fds[2] = {{signals_, POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
      if (::poll(fds, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (fds[1].revents) return;
      signalfd_siginfo info{};
      if (::read(signals_, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
      int number = static_cast<int>(info.ssi_signo);
      DeviceLoop::endJobs(std::chrono::seconds(1));
      // The signal's own ending, as if it had never been caught.
      std::signal(number, SIG_DFL);
      sigset_t only;
      sigemptyset(&only);
      sigaddset(&only, number);
      pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
      ::raise(number);
      return;
    }
  }

  sigset_t set_{};
  sigset_t before_{};
  int signals_ = -1;
  int stop_ = -1;
  std::jthread thread_;
};

}  // namespace

int PrintMode::run(const std::string& message, const std::optional<std::string>& workspaceName,
                   const std::optional<std::string>& agentName,
                   const std::optional<std::string>& mode) {
  // The conversation is shared with the command threads, which read its mode.
  auto api = std::make_shared<Api>(*client_);

  std::optional<Workspace> workspace = Connection::workspace(
      *api, config_, workspaceName, [](const std::vector<Workspace>& several) -> std::optional<Workspace> {
        std::string names;
        for (const Workspace& w : several) names += (names.empty() ? "" : ", ") + w.name();
        throw LumedaException("Several workspaces; name one with --workspace: " + names);
      });
  if (!workspace) return 1;

  std::vector<Agent> agents;
  for (Agent& a : api->agents(workspace->id()))
    if (a.enabled()) agents.push_back(std::move(a));
  std::optional<Agent> agent = Connection::agent(agents, config_, agentName, [&] {
    return api->chats(workspace->id());
  });

  auto conversation =
      std::make_shared<Conversation>(*api, *workspace, agent, mode.value_or(config_.mode));

  auto policy = std::make_shared<const CommandPolicy>(config_.commands);
  for (const std::string& problem : policy->problems())
    report_->write(theme_->warning(Text::safe("Rule skipped: " + problem)));

  auto approver = std::make_shared<PrintApprover>(theme_, report_, input_, config_.shell);
  std::shared_ptr<LumedaClient> client = client_;
  handler_ = std::make_shared<CommandHandler>(
      policy, CommandRunner(config_.shell), approver, report_,
      [conversation, api, client] { return conversation->mode(); },
      [keeper = keeper_](const std::string& pattern) {
        std::lock_guard guard(keeper->lock);
        if (!keeper->owner) throw LumedaException("The run had already ended.");
        return keeper->owner->keepRule(pattern);
      });
  // Taken over only from here, where commands may start: before, a signal's
  // own ending is the same, and no thread is started for it.
  EndingSignals ending;
  DeviceLoop poller(client_, handler_, report_, WAIT_SECONDS, RETRY_MILLIS);
  poller.start();

  std::string thinking = config_.thinking == "expanded" ? "expanded" : "hidden";
  Links links(Links::osc8For(config_.links, theme_->depth()), client_->server());
  PrintOutput output(out_);
  TurnRenderer renderer(*theme_, output, thinking, links);
  // Nothing reads the answer back after the run: a long one costs no memory.
  renderer.keepOnlyWhatIsShown();

  bool failed = false;
  bool refused = false;
  // The answer is gathered and written whenever the stream waits for more.
  ReadPause pause([this] { out_.flush(); });
  try {
    conversation->send(message, {}, false, [&](const ChatEvent& event) {
      if (event.is<ChatEvent::Error>()) failed = true;
      renderer.handle(event);
    });
    renderer.flush();
  } catch (const LumedaException& e) {
    // What arrived before a break is shown, its unfinished last line too,
    // before the sentence that says why it ends there.
    renderer.flush();
    out_.flush();
    std::string text = e.message().empty() ? "The server could not answer." : e.message();
    if (renderer.answered()) {
      // The answer was complete; only the stream's closing was lost.
      report_->write(theme_->warning(Text::safe(text)));
    } else {
      report_->write(theme_->danger(Text::safe(text)));
      refused = true;
    }
  } catch (...) {
    poller.stop();
    out_.flush();
    throw;
  }
  poller.stop();
  out_.flush();
  waitForCommands();
  if (refused) return 1;

  std::optional<std::string> agentShown;
  if (std::optional<Agent> a = conversation->agent()) {
    agentShown = a->name();
  } else if (std::optional<Chat> chat = conversation->chat()) {
    agentShown = chat->agentName();
  }
  report_->write(theme_->muted(Text::safe(
      usageLine({workspace->name(), agentShown, conversation->mode()}, conversation->usage()))));

  if (failed) return 1;
  return renderer.answered() ? 0 : 1;
}

int Cli::printMode(const std::shared_ptr<ConfigStore>& store, const Options& options) {
  Config config = store->load();
  if (!config.signedIn()) {
    std::cerr << "Not signed in. Run: lumeda login\n" << std::flush;
    return 1;
  }
  std::shared_ptr<LumedaClient> client = Connection::clientFor(config, store);

  // Colour only when a person sits at the console; a pipe or a file gets
  // the bare text.
  const bool console = PlainPrompter::consoleAttached();
  Theme::Overrides overrides;
  for (const auto& [name, value] : config.theme) overrides.emplace_back(name, value);
  auto theme = std::make_shared<const Theme>(overrides, console ? ColourDepth::detect()
                                                                : ColourDepth(ColourDepth::NONE));

  // Standard output takes the answer in large pieces (see PrintMode::run).
  std::cout.flush();
  GatheredOutput out(STDOUT_FILENO);
  std::ostream& err = utf8(std::cerr, STDERR_FILENO);
  PrintMode printMode(store, std::move(config), std::move(client), Cli::stdin(), out, err, theme);
  return printMode.run(*options.print, options.workspace, options.agent, options.mode);
}

}  // namespace lumeda
