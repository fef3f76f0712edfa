#include "turns/Approvals.h"

#include <termios.h>

#include <exception>
#include <mutex>
#include <stdexcept>
#include <typeinfo>

#include "base/Cleanup.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "localcmd/ApprovalBox.h"
#include "localcmd/CommandPolicy.h"
#include "localcmd/CommandRunner.h"
#include "session/Interactive.h"
#include "session/Trace.h"
#include "tty/Escapes.h"
#include "tty/FakeTerminal.h"
#include "tty/SystemTerminal.h"
#include "tty/TtyInput.h"

namespace lumeda {

namespace {

// Ctrl+C at the rule's prompt: the command is declined.
struct RuleAbandoned : std::runtime_error {
  RuleAbandoned() : std::runtime_error("The rule was abandoned.") {}
};

// Releases the waiting command thread on every way out of a question:
// Declined, unless an answer was given first (the first answer counts).
struct Release {
  const std::shared_ptr<const Pending>& pending;
  ~Release() { pending->complete(Approval::declined()); }
};

std::string terminalName(Terminal& terminal) {
  if (dynamic_cast<SystemTerminal*>(&terminal)) return "system";
  if (dynamic_cast<FakeTerminal*>(&terminal)) return "fake";
  return "other";
}

// PCRE2's own sentence, without the pattern's position in front of it.
std::string regexProblem(const RegexError& e) {
  const std::string message = e.what();
  if (message.rfind("Bad pattern at ", 0) == 0) {
    const size_t colon = message.find(": ");
    if (colon != std::string::npos) return message.substr(colon + 2);
  }
  return message;
}

}  // namespace

Approvals::Approvals(Interactive& session)
    : Approvals(std::make_shared<SessionLink>(session), session) {}

Approvals::Approvals(std::shared_ptr<SessionLink> link, Interactive& session)
    : link_(std::move(link)), session_(session) {
  readLine = [this](const std::string& prompt, const std::optional<std::string>& prefill) {
    std::shared_ptr<ShellLineReader> reader = session_.lineReader();
    if (!reader) throw std::logic_error("There is no line reader to ask with.");
    return reader->readLine(prompt, prefill, {});
  };
  wakeReader = [this] {
    if (auto reader = session_.lineReader()) {
      reader->interrupt();
    } else {
      session_.terminal()->keys().wake(TtyInput::INTERRUPT);
    }
  };
}

Approval Approvals::approve(const RunRequest& request, const Decision& decision) {
  auto pending = std::make_shared<const Pending>(request, decision);
  {
    std::shared_lock guard(link_->lock);
    Interactive* session = link_->session;
    if (!session) return Approval::declined();
    // Queued before the phase is read: the prompt loop sets the phase before
    // it looks at the queue, so the request is either seen there or finds
    // the read it has to end.
    session->approvals.put(pending);
    if (session->phase.load() == Phase::READING) {
      session->wakeForApproval.store(true);
      wakeReader();
    }
  }
  return pending->wait();
}

void Approvals::drainApprovals() {
  while (std::optional<std::shared_ptr<const Pending>> next = session_.approvals.poll()) {
    const std::shared_ptr<const Pending>& pending = *next;
    Release release{pending};
    const std::optional<termios> saved = session_.terminal()->raw();
    withCleanUp([&] { ask(pending); },
                [&] {
                  if (saved) session_.terminal()->restore(*saved);
                });
  }
}

void Approvals::declineQueued() {
  while (std::optional<std::shared_ptr<const Pending>> next = session_.approvals.poll())
    (*next)->complete(Approval::declined());
}

void Approvals::closeApprovals() {
  std::unique_lock guard(link_->lock);
  if (!link_->session) return;
  declineQueued();
  link_->session = nullptr;
}

bool Approvals::closed() const {
  std::shared_lock guard(link_->lock);
  return link_->session == nullptr;
}

void Approvals::ask(const std::shared_ptr<const Pending>& pending) {
  Release release{pending};
  const RunRequest& request = pending->request();
  const Theme& theme = session_.theme();
  Approval approval = Approval::declined();
  try {
    const std::string directory =
        CommandRunner(session_.config()->shell).resolveDirectory(request.cwd).string();
    for (const std::string& line :
         ApprovalBox::lines(theme, request, pending->decision(), directory, session_.width()))
      session_.say(line);
    switch (select()) {
      case ApprovalChoice::ONCE: approval = Approval::once(); break;
      case ApprovalChoice::DECLINE: approval = Approval::declined(); break;
      case ApprovalChoice::PATTERN: {
        std::optional<std::string> rule = editPattern(request.command);
        approval = rule ? Approval::pattern(*rule) : Approval::once();
        break;
      }
    }
  } catch (const std::exception& e) {
    Trace::log(std::string("approval failed: ") + e.what());
    approval = Approval::declined();
  }
  if (approval.isOnce()) {
    session_.say("  " + theme.success("Approved"));
  } else if (const Approval::Pattern* rule = approval.asPattern()) {
    session_.say("  " + theme.success("Approved, and allowed from now on: ") +
                 theme.code(Text::safe(rule->pattern)));
  } else {
    session_.say("  " + theme.danger("Declined"));
  }
  pending->complete(std::move(approval));
}

void Approvals::drawChoices(ApprovalChoice selected, bool inRegion) {
  const std::string row = ApprovalBox::choices(session_.theme(), selected);
  if (inRegion) {
    session_.region()->asking(row);
    return;
  }
  session_.showChoices(row);
}

void Approvals::clearChoices(bool inRegion) {
  if (inRegion) {
    session_.region()->asking(std::nullopt);
    return;
  }
  session_.showChoices(std::nullopt);
}

ApprovalChoice Approvals::select() {
  Terminal& terminal = *session_.terminal();
  TtyInput& keys = terminal.keys();
  const std::shared_ptr<LiveRegion> region = session_.region();
  const bool inRegion = region && region->active();
  Trace::log(std::string("select: region ") + (inRegion ? "true" : "false") + ", terminal " +
             terminalName(terminal) + " " + terminal.type());
  if (inRegion) region->phase("approval", "Waiting for your approval");

  ApprovalChoice selected = ApprovalChoice::ONCE;
  auto step = [&selected](int by) {
    selected = ApprovalChoice::ALL[(static_cast<size_t>(selected) + ApprovalChoice::ALL.size() +
                                    static_cast<size_t>(by)) %
                                   ApprovalChoice::ALL.size()];
  };
  return withCleanUp(
      [&]() -> ApprovalChoice {
        drawChoices(selected, inRegion);
        // Keys typed before the row was on the screen were meant for
        // something else (the next prompt, a list that has gone): they must
        // not choose for a command the person has not seen.
        ::tcflush(keys.fd(), TCIFLUSH);
        while (keys.available()) keys.readByte(0);
        while (true) {
          const int32_t key = keys.read(KEY_MILLIS);
          if (key == TtyInput::EXPIRED) continue;
          Trace::log("approval key " + std::to_string(key));
          if (key < 0 || key == 3) return ApprovalChoice::DECLINE;
          switch (key) {
            case '\t': step(1); break;
            case '\n':
            case '\r': return selected;
            case 'a':
            case 'y': return ApprovalChoice::ONCE;
            case 'd':
            case 'n': return ApprovalChoice::DECLINE;
            case 'p': return ApprovalChoice::PATTERN;
            case 27: {
              if (keys.peek(ESC_PEEK_MILLIS) < 0) return ApprovalChoice::DECLINE;
              const int32_t first = keys.read(SEQUENCE_MILLIS);
              const int32_t second = keys.read(SEQUENCE_MILLIS);
              if (first == '[' || first == 'O') {
                if (second == 'A' || second == 'D' || second == 'Z') step(-1);
                if (second == 'B' || second == 'C') step(1);
              }
              Interactive::drainSequence(keys);
              break;
            }
            default: break;
          }
          drawChoices(selected, inRegion);
        }
      },
      [&] { clearChoices(inRegion); });
}

std::optional<std::string> Approvals::editPattern(const std::string& command) {
  const Theme& theme = session_.theme();
  session_.say(theme.muted(
      "  Allow rule: a regular expression found in the command line; ^ and $ anchor it. Empty "
      "to skip."));
  std::string current = CommandPolicy::proposePattern(command);
  while (true) {
    const std::shared_ptr<LiveRegion> region = session_.region();
    const bool shown = region && region->active();
    if (shown) region->stop();
    const ShellLineReader::Read read = withCleanUp(
        [&] { return readLine(theme.accent("  allow › "), current); },
        [&] {
          if (shown) region->start(false, below ? LiveRegion::Rows(below) : LiveRegion::Rows());
        });
    session_.lastBlank = false;
    if (read.kind == ShellLineReader::Read::Kind::INTERRUPTED) throw RuleAbandoned();
    if (read.kind == ShellLineReader::Read::Kind::END) throw InputEnded();
    const std::string typed = Text::trim(read.text);
    if (typed.empty()) return std::nullopt;
    std::optional<Regex> rule;
    try {
      rule.emplace(typed);
    } catch (const RegexError& e) {
      session_.say(theme.danger("  Not a regular expression: " + Text::safe(regexProblem(e))));
      current = typed;
      continue;
    }
    bool found = false;
    try {
      found = rule->contains(command);
    } catch (const RegexError&) {
      // A search that gave up at its limit found nothing.
    }
    if (!found) session_.say(theme.warning("  Note: that rule does not match this command."));
    return typed;
  }
}

std::string Approvals::keepRule(const std::string& pattern) {
  std::shared_lock guard(link_->lock);
  Interactive* session = link_->session;
  if (!session) throw std::logic_error("The session has closed; the rule was not kept.");
  Config changed = session->store().update([&pattern](const Config& config) {
    return config.copy([&](Config& c) { c.commands = config.commands.withAllow(pattern); });
  });
  auto policy = std::make_shared<const CommandPolicy>(changed.commands);
  session->setConfig(std::move(changed));
  if (auto handler = session->handler()) handler->policy(std::move(policy));
  return session->store().path().string();
}

}  // namespace lumeda
