// The prompt loop: each pass answers waiting approvals, brings the status
// area up to date, reads one line at the framed prompt and hands it to
// `handleLine`, which decides what the line is.

#include <stdexcept>
#include <typeinfo>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "chat/ChatApp.h"
#include "clipboard/PastedPaths.h"
#include "commands/Skills.h"
#include "config/SlashCommands.h"

namespace lumeda {

namespace {

// A backslash right before a line feed continued the line: the break stays.
std::string joinedContinuations(const std::string& text) {
  return Text::replaceAll(text, "\\\n", "\n");
}

std::string fileName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

void ChatApp::loop() {
  Interactive& s = session_;
  const std::shared_ptr<ShellLineReader> lineReader = s.lineReader();
  while (true) {
    approvals_->approvals->drainApprovals();
    s.countSessions(false);
    s.footer();
    s.alignToFoot();

    if (!s.viewingKey().empty()) {
      auto viewed = s.viewed.load();
      if (viewed && viewed->working()) {
        approvals_->follow->followAtPrompt();
        continue;
      }
    }

    s.phase.store(Phase::READING);
    if (!s.approvals.empty()) {
      s.phase.store(Phase::OTHER);
      continue;
    }

    // A new prompt: a slash list closed at the last one shows again.
    s.slashDismissed.store(nullptr, std::memory_order_release);
    std::optional<std::string> pre = std::move(s.prefill);
    s.prefill.reset();
    ShellLineReader::Options options;
    options.commands = true;
    // A wake whose approval was answered meanwhile does not cut the read.
    options.interruptWanted = [&s] {
      if (s.wakeForApproval.load() && s.approvals.empty()) {
        s.wakeForApproval.store(false);
        return false;
      }
      return true;
    };
    ShellLineReader::Read read;
    try {
      read = lineReader->readLine(s.framedPrompt(), pre, options);
    } catch (...) {
      s.phase.store(Phase::OTHER);
      throw;
    }
    s.phase.store(Phase::OTHER);

    const bool escapes = s.region() && s.region()->ansi();
    if (read.kind == ShellLineReader::Read::Kind::END) return;
    if (read.kind == ShellLineReader::Read::Kind::INTERRUPTED) {
      const std::optional<std::string> partial =
          read.text.empty() ? std::nullopt : std::optional<std::string>(read.text);
      if (s.wakeForApproval.exchange(false)) {
        s.prefill = partial;
        continue;
      }
      // The reader took the prompt's rows away itself: they are free now.
      if (s.sessionsAsked.exchange(false)) {
        s.prefill = partial;
        sessions_->list->sessionsByKey();
        continue;
      }
      if (!partial) s.say(s.theme().muted("(Ctrl+D or /quit to leave)"));
      continue;
    }

    const std::string line = read.text;
    ImageChips::Taken taken = attachments_.chips().take(line);
    for (const Attachment& gone : taken.dropped) s.removeAttachment(gone);
    if (!taken.dropped.empty()) s.footer();
    const std::string text = Text::trim(joinedContinuations(taken.text));

    if (!text.empty() && !s.viewingKey().empty() && !s.slashTable().parser().parse(text)) {
      writeToViewed(text);
      continue;
    }
    if (!text.empty()) {
      s.showSent(line, taken.pictures.empty() ? text : Text::trim(line));
      s.lastBlank = false;
    } else if (!taken.pictures.empty()) {
      s.showSent(line, Text::trim(line));
      s.lastBlank = false;
      try {
        turn("");
      } catch (const LumedaException& e) {
        s.say(s.theme().danger(e.message().empty() ? "Refused." : Text::safe(e.message())));
        s.say("");
      }
      continue;
    } else {
      // The reader took an empty line's rows away itself; what the chips
      // left empty is taken back here.
      if (escapes) s.takeBackPrompt(lineReader->leftRows());
      continue;
    }

    try {
      if (!handleLine(text)) return;
      while (true) {
        std::optional<std::string> next = s.takeQueued();
        if (!next) break;
        const std::string message = std::move(*next);
        if (!s.viewingKey().empty()) s.showMain();
        for (const std::string& row : s.userLines(message)) s.say(row);
        s.lastBlank = false;
        if (!handleLine(message)) return;
      }
      if (!s.ahead.empty()) {
        s.prefill = s.ahead;
        s.ahead.clear();
      }
    } catch (const InputEnded&) {
      // The input ended at a question: the session ends as after Ctrl+D.
      return;
    } catch (...) {
      for (const std::string& row : failureLines(s.theme(), std::current_exception())) s.say(row);
    }
  }
}

std::vector<std::string> ChatApp::failureLines(const Theme& t, std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const LumedaException& e) {
    return {t.danger(e.message().empty() ? "Refused." : Text::safe(e.message())), ""};
  } catch (const std::invalid_argument& e) {
    const std::string message = e.what();
    return {t.danger(message.empty() ? "That cannot be done." : Text::safe(message)), ""};
  } catch (const std::exception& e) {
    const std::string message = e.what();
    return {t.danger("✗ " + Text::safe(message.empty() ? typeid(e).name() : message)), ""};
  }
}

bool ChatApp::handleLine(const std::string& line) {
  Interactive& s = session_;
  const Theme& t = s.theme();
  const SlashCommands& parser = s.slashTable().parser();
  if (std::optional<Slash> slash = parser.parse(line)) {
    if (slash->name == "quit") return false;
    s.say("");
    commands_.command(*slash);
    s.say("");
    return true;
  }
  if (std::optional<std::string> message = Skills::skillCommand(s, line)) {
    turn(*message);
    return true;
  }
  if (std::optional<std::string> name = parser.unknown(line)) {
    std::optional<std::string> suggestion = parser.nearest(*name);
    s.say("");
    s.say(t.warning("Unknown command /" + Text::safe(*name) + ".") +
          t.muted(suggestion ? " Did you mean /" + *suggestion + "? " : std::string(" ")) +
          t.muted("/help lists them; nothing was sent."));
    return true;
  }
  if (line.starts_with("@")) {
    if (auto target = turns_.addressed(line)) {
      turns_.side(target->first, target->second);
      return true;
    }
  }
  if (std::optional<std::vector<std::string>> paths = PastedPaths::detect(line)) {
    std::string names;
    for (const std::string& path : *paths) names += (names.empty() ? "" : ", ") + fileName(path);
    const std::string answer =
        s.ask(t.accent("Attach " + Text::safe(names) + "? ") + t.muted("[y/N] "));
    if (Text::lower(answer).starts_with("y")) {
      attachments_.attach(*paths);
    } else {
      turn(line);
    }
    return true;
  }
  turn(line);
  return true;
}

void ChatApp::turn(const std::string& text) { turns_.turn(text); }

void ChatApp::writeToViewed(const std::string& text) {
  Interactive& s = session_;
  const Theme& t = s.theme();
  std::shared_ptr<const Subagent> viewed = s.viewed.load();
  bool posted = false;
  if (viewed) {
    try {
      posted = s.api().postDuringSession(viewed->sessionId(), text);
    } catch (const std::exception&) {
      posted = false;
    }
  }
  // The prompt with the line goes: the message shows once, as sent or not.
  if (auto region = s.region(); region && region->ansi()) {
    if (auto reader = s.lineReader()) s.takeBackPrompt(reader->leftRows());
  }
  if (posted) {
    for (const std::string& row : s.userLines(text)) s.say(row);
    s.say(t.muted("  sent now - " + Text::safeRow(viewed->agent()) + " reads it at its next step"));
    s.say("");
    return;
  }
  std::optional<Agent> mainAgent;
  if (auto c = s.conversation()) mainAgent = c->agent();
  const std::string who = viewed && !viewed->agent().empty() ? Text::safeRow(viewed->agent())
                                                             : std::string("this agent");
  s.say(t.warning("Not sent: ") +
        t.muted(who + " has finished, so nothing there would read it. " +
                s.keyName(Interactive::SESSIONS) + ", Enter goes back to this chat to write to " +
                (mainAgent ? Text::safeRow(mainAgent->name()) : std::string("the main agent")) +
                "."));
}

}  // namespace lumeda
