// The prompt loop: each pass answers waiting approvals, brings the status
// area up to date, reads one line at the framed prompt and hands it to
// `said`, which decides what the line is.

#include <cmath>
#include <stdexcept>
#include <typeinfo>

#include "base/Ansi.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "config/SlashCommands.h"
#include "render/TurnOutput.h"
#include "render/TurnRenderer.h"
#include "session/Interactive.h"
#include "session/Trace.h"

namespace lumeda {

namespace {

std::vector<std::string> partsOf(const std::string& text) {
  std::vector<std::string> parts;
  size_t from = 0;
  while (true) {
    size_t end = text.find('\n', from);
    parts.push_back(text.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return parts;
}

// A backslash right before a line feed continued the line: the break stays.
std::string joinedContinuations(const std::string& text) {
  return Text::replaceAll(text, "\\\n", "\n");
}

std::string fileName(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// The stand-in turn's output: every line said in the main chat's view.
class SayOutput : public TurnOutput {
 public:
  explicit SayOutput(Interactive& session) : session_(session) {}
  void line(const std::string& text) override { session_.say(text, View::BOTH, ""); }
  void lines(const std::vector<std::string>& folded, const std::vector<std::string>& full) override {
    session_.sayEither(folded, full);
  }
  void phase(const std::string&, const std::string&) override {}
  void thinking(std::optional<std::string_view>) override {}
  int32_t width() override { return session_.width(); }

 private:
  Interactive& session_;
};

}  // namespace

void Interactive::loop() {
  while (true) {
    if (hooks_.drainApprovals) {
      hooks_.drainApprovals();
    } else {
      declineWaiting();
    }
    countSessions(false);
    footer();
    alignToFoot();

    if (!viewingKey().empty() && hooks_.followAtPrompt) {
      auto session = viewed.load();
      if (session && session->working()) {
        hooks_.followAtPrompt();
        continue;
      }
    }

    phase.store(Phase::READING);
    if (!approvals.empty()) {
      phase.store(Phase::OTHER);
      continue;
    }

    // A new prompt: a slash list closed at the last one shows again.
    slashDismissed.store(nullptr, std::memory_order_release);
    std::optional<std::string> pre = std::move(prefill);
    prefill.reset();
    ShellLineReader::Options options;
    options.commands = true;
    // A wake whose approval was answered meanwhile does not cut the read.
    options.interruptWanted = [this] {
      if (wakeForApproval.load() && approvals.empty()) {
        wakeForApproval.store(false);
        return false;
      }
      return true;
    };
    ShellLineReader::Read read;
    try {
      read = lineReader_->readLine(framedPrompt(), pre, options);
    } catch (...) {
      phase.store(Phase::OTHER);
      throw;
    }
    phase.store(Phase::OTHER);

    const bool escapes = region_ && region_->ansi();
    if (read.kind == ShellLineReader::Read::Kind::END) return;
    if (read.kind == ShellLineReader::Read::Kind::INTERRUPTED) {
      const std::optional<std::string> partial =
          read.text.empty() ? std::nullopt : std::optional<std::string>(read.text);
      if (wakeForApproval.exchange(false)) {
        prefill = partial;
        continue;
      }
      // The reader took the prompt's rows away itself: they are free now.
      if (sessionsAsked.exchange(false)) {
        prefill = partial;
        if (hooks_.sessionsByKey) hooks_.sessionsByKey();
        continue;
      }
      if (!partial) say(theme_->muted("(Ctrl+D or /quit to leave)"));
      continue;
    }

    const std::string line = read.text;
    TakenChips taken = hooks_.takeChips ? hooks_.takeChips(line) : TakenChips{line, {}, {}};
    for (const Attachment& gone : taken.dropped) removeAttachment(gone);
    if (!taken.dropped.empty()) footer();
    const std::string text = Text::trim(joinedContinuations(taken.text));

    if (!text.empty() && !viewingKey().empty() && !slashTable().parser().parse(text)) {
      writeToViewed(text);
      continue;
    }
    if (!text.empty()) {
      showSent(line, taken.pictures.empty() ? text : Text::trim(line));
      lastBlank = false;
    } else if (!taken.pictures.empty()) {
      showSent(line, Text::trim(line));
      lastBlank = false;
      try {
        turn("");
      } catch (const LumedaException& e) {
        say(theme_->danger(e.message().empty() ? "Refused." : Text::safe(e.message())));
        say("");
      }
      continue;
    } else {
      // The reader took an empty line's rows away itself; what the chips
      // left empty is taken back here.
      if (escapes) takeBackPrompt(lineReader_->leftRows());
      continue;
    }

    try {
      if (!said(text)) return;
      while (true) {
        std::optional<std::string> next = takeQueued();
        if (!next) break;
        const std::string message = std::move(*next);
        if (!viewingKey().empty()) showMain();
        for (const std::string& row : userLines(message)) say(row);
        lastBlank = false;
        if (!said(message)) return;
      }
      if (!ahead.empty()) {
        prefill = ahead;
        ahead.clear();
      }
    } catch (const InputEnded&) {
      // The input ended at a question: the session ends as after Ctrl+D.
      return;
    } catch (...) {
      sayFailure(std::current_exception());
    }
  }
}

void Interactive::sayFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const LumedaException& e) {
    say(theme_->danger(e.message().empty() ? "Refused." : Text::safe(e.message())));
  } catch (const std::invalid_argument& e) {
    const std::string message = e.what();
    say(theme_->danger(message.empty() ? "That cannot be done." : Text::safe(message)));
  } catch (const std::exception& e) {
    const std::string message = e.what();
    say(theme_->danger("✗ " + Text::safe(message.empty() ? typeid(e).name() : message)));
  }
  // Anything that is no exception of the program's own leaves the loop.
  say("");
}

bool Interactive::said(const std::string& line) {
  const Theme& t = *theme_;
  const SlashCommands& commands = slashTable().parser();
  if (std::optional<Slash> slash = commands.parse(line)) {
    if (slash->name == "quit") return false;
    say("");
    if (hooks_.command) {
      hooks_.command(*slash);
    } else {
      say(t.danger("/" + slash->name + " is not in this build yet."));
    }
    say("");
    return true;
  }
  if (hooks_.skillCommand) {
    if (std::optional<std::string> message = hooks_.skillCommand(line)) {
      turn(*message);
      return true;
    }
  }
  if (std::optional<std::string> name = commands.unknown(line)) {
    std::optional<std::string> suggestion = commands.nearest(*name);
    say("");
    say(t.warning("Unknown command /" + Text::safe(*name) + ".") +
        t.muted(suggestion ? " Did you mean /" + *suggestion + "? " : std::string(" ")) +
        t.muted("/help lists them; nothing was sent."));
    return true;
  }
  if (line.starts_with("@") && hooks_.addressed) {
    if (auto target = hooks_.addressed(line)) {
      if (hooks_.side) hooks_.side(target->first, target->second);
      return true;
    }
  }
  if (hooks_.pastedPaths) {
    if (std::optional<std::vector<std::string>> paths = hooks_.pastedPaths(line)) {
      std::string names;
      for (const std::string& path : *paths) names += (names.empty() ? "" : ", ") + fileName(path);
      const std::string answer = ask(t.accent("Attach " + Text::safe(names) + "? ") + t.muted("[y/N] "));
      if (Text::lower(answer).starts_with("y")) {
        if (hooks_.attach) hooks_.attach(*paths);
      } else {
        turn(line);
      }
      return true;
    }
  }
  turn(line);
  return true;
}

void Interactive::showSent(const std::string& line, const std::string& text) {
  auto region = region_;
  if (region && region->ansi() && theme_->depth() != ColourDepth::NONE) {
    const int32_t w = width();
    int32_t rows = 1;
    for (const std::string& part : partsOf(line)) {
      const int64_t visible = static_cast<int64_t>(Ansi::visibleLength(part)) + 2;
      rows += std::max<int32_t>(1, static_cast<int32_t>((visible + w - 1) / w));
    }
    if (auto reader = lineReader_; reader && reader->leftRows() > 0) rows = reader->leftRows();
    takeBackPrompt(rows);
    lastBlank = false;
    for (const std::string& row : userLines(text)) say(row);
    return;
  }
  const std::vector<std::string> parts = partsOf(text);
  for (size_t i = 0; i < parts.size(); ++i)
    transcript.add((i == 0 ? theme_->accent("› ") : std::string("  ")) + Text::safe(parts[i]),
                   View::BOTH, "");
}

std::vector<std::string> Interactive::userLines(const std::string& text) const {
  std::vector<std::string> rows;
  const std::vector<std::string> parts = partsOf(text);
  for (size_t i = 0; i < parts.size(); ++i) {
    const std::string prefix = i == 0 ? theme_->accent("› ") : std::string("  ");
    // Pasted text may carry control characters: they are shown, not obeyed.
    rows.push_back(theme_->message(prefix + theme_->text(Text::safe(parts[i]))));
  }
  return rows;
}

void Interactive::writeToViewed(const std::string& text) {
  const Theme& t = *theme_;
  std::shared_ptr<const Subagent> session = viewed.load();
  bool posted = false;
  if (session) {
    try {
      posted = api_->postDuringSession(session->sessionId(), text);
    } catch (const std::exception&) {
      posted = false;
    }
  }
  // The prompt with the line goes: the message shows once, as sent or not.
  if (region_ && region_->ansi()) {
    if (auto reader = lineReader_) takeBackPrompt(reader->leftRows());
  }
  if (posted) {
    for (const std::string& row : userLines(text)) say(row);
    say(t.muted("  sent now - " + Text::safeRow(session->agent()) + " reads it at its next step"));
    say("");
    return;
  }
  std::optional<Agent> mainAgent;
  if (auto c = conversation()) mainAgent = c->agent();
  const std::string who = session && !session->agent().empty() ? Text::safeRow(session->agent())
                                                               : std::string("this agent");
  say(t.warning("Not sent: ") +
      t.muted(who + " has finished, so nothing there would read it. " + keyName(SESSIONS) +
              ", Enter goes back to this chat to write to " +
              (mainAgent ? Text::safeRow(mainAgent->name()) : std::string("the main agent")) + "."));
}

void Interactive::turn(const std::string& text) {
  if (hooks_.turn) {
    hooks_.turn(text);
    return;
  }
  plainTurn(text);
}

void Interactive::plainTurn(const std::string& text) {
  std::shared_ptr<Conversation> main = conversation();
  if (!main) throw std::logic_error("There is no conversation to send to.");
  SayOutput output(*this);
  TurnRenderer renderer(*theme_, output, config()->thinking, links_);
  std::vector<std::string> ids;
  const std::vector<Attachment> pending = attachments();
  for (const Attachment& a : pending) ids.push_back(std::to_string(a.id()));
  turnConversation.store(main);
  phase.store(Phase::TURN);
  try {
    main->send(text, ids, false, [&renderer](const ChatEvent& event) { renderer.handle(event); });
    renderer.flush();
    setAttachments({});
  } catch (const LumedaException& e) {
    renderer.flush();
    say(theme_->danger(e.message().empty() ? "Refused." : Text::safe(e.message())));
  } catch (...) {
    phase.store(Phase::OTHER);
    turnConversation.store(nullptr);
    throw;
  }
  phase.store(Phase::OTHER);
  turnConversation.store(nullptr);
  say("");
}

}  // namespace lumeda
