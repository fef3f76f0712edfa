// The session's side of the prompt: the echo of a sent line, the line
// reader once the chat has built it, its completer and shortcut keys, and
// the window-size and stop signals.

#include <signal.h>

#include <chrono>
#include <thread>

#include "base/Ansi.h"
#include "base/Interrupt.h"
#include "base/Text.h"
#include "session/Interactive.h"
#include "session/Trace.h"
#include "tty/SignalThread.h"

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

template <class F>
void ignoringFailure(F&& f) {
  try {
    f();
  } catch (...) {
    // Tidying up at the end: the next step runs whatever this one did.
  }
}

// The screen lock for a signal's work, or none when a chooser keeps it while
// the person chooses: the signal does not wait on the person.
std::unique_lock<Screen::Lock> holdScreen(Screen::Lock& lock) {
  std::unique_lock<Screen::Lock> held(lock, std::defer_lock);
  for (int i = 0; i < 50 && !held.try_lock(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return held;
}

}  // namespace

// ---- the echo of a sent line ----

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

// ---- the line reader ----

void Interactive::setLineReader(std::shared_ptr<ShellLineReader> reader) {
  defaultMain = reader->oneKeyBindings();
  for (const auto& [action, code] : bound) {
    const std::string_view widget = action == DETAILS ? "lumeda-thinking" : "lumeda-sessions";
    if (!(reader->binding(std::string(1, static_cast<char>(code))) == reader->named(widget)))
      continue;
    auto earlier = shortcutsEarlier_.find(code);
    if (earlier == shortcutsEarlier_.end()) {
      defaultMain->erase(code);
    } else {
      (*defaultMain)[code] = earlier->second;
    }
  }
  lineReader_ = reader;
  reader_ = std::move(reader);
}

std::optional<std::string> Interactive::readLine(const std::string& prompt) {
  std::shared_ptr<ShellLineReader> reader = lineReader_;
  if (!reader) throw std::logic_error("There is no line reader to ask with.");
  ShellLineReader::Read read = reader->readLine(prompt, std::nullopt, {});
  if (read.kind == ShellLineReader::Read::Kind::END) throw InputEnded();
  if (read.kind == ShellLineReader::Read::Kind::INTERRUPTED) return std::nullopt;
  return read.text;
}

std::function<std::vector<Completion>(const std::string&)> Interactive::completer() {
  // The reader asks on a thread of its own and lets it run on when it is
  // slow, so the completion may still be asking the server or git when the
  // session closes down: it reaches the session only while it lives.
  return [reach = weak(), closing = letGoing_.get_token()](
             const std::string& before) -> std::vector<Completion> {
    std::shared_ptr<Interactive> session = reach.lock();
    if (!session) return {};
    // The close-down stops it as the reader would, and waits for it.
    Interrupt::Also stoppable(closing);
    return session->completions().complete(before);
  };
}

void Interactive::bindShortcuts(ShellLineReader& reader) {
  // Undo the previous shortcuts.
  for (const auto& [action, code] : bound) {
    const std::string key(1, static_cast<char>(code));
    if (!defaultMain) continue;
    auto before = defaultMain->find(code);
    if (before != defaultMain->end()) {
      reader.bind(key, before->second);
    } else {
      reader.unbind(key);
    }
  }
  bound = {{std::string(DETAILS), keyOf(DETAILS)}, {std::string(SESSIONS), keyOf(SESSIONS)}};
  for (const auto& [action, widget] :
       {std::pair<std::string_view, std::string_view>{DETAILS, "lumeda-thinking"},
        {SESSIONS, "lumeda-sessions"}}) {
    const int32_t code = bound.at(std::string(action));
    const std::string key(1, static_cast<char>(code));
    // What the key did before the first shortcut took it.
    if (!defaultMain && !shortcutsEarlier_.contains(code)) {
      ShellLineReader::Binding earlier = reader.binding(key);
      if (earlier.type != ShellLineReader::Binding::Type::NONE) shortcutsEarlier_[code] = earlier;
    }
    // When both codes are equal, the sessions binding, made last, stays.
    reader.bind(key, widget);
  }
}

// ---- signals ----

void Interactive::takeSignals() {
  signalsTaken_.store(true, std::memory_order_release);
  // A change of size before the session took the signals went unseen.
  columns_.store(UNREAD);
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
  if (signo == SIGTSTP) stopped();
}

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

}  // namespace lumeda
