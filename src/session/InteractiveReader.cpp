// The session's line reader: its settings, the Shell's widgets and keys,
// and the configurable shortcut keys.

#include <algorithm>

#include "base/Cleanup.h"
#include "base/Interrupt.h"
#include "base/Text.h"
#include "session/History.h"
#include "session/Interactive.h"
#include "session/Keys.h"
#include "session/ShellLineReader.h"

namespace lumeda {

namespace {

std::string withoutTrailingBlanks(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  return text;
}

// Up and Down inside a text of several lines move between its lines, at
// the same column where the line is long enough; false on the first (Up)
// or last (Down) line, where the history takes over.
bool moveLine(ShellLineReader& reader, int32_t step) {
  const std::string text = reader.text();
  const size_t cursor = std::min(reader.cursor(), text.size());
  // rfind gives npos when there is no earlier line, and npos + 1 is 0.
  const size_t lineStart = cursor == 0 ? 0 : text.rfind('\n', cursor - 1) + 1;
  const size_t column = cursor - lineStart;
  size_t target = 0;
  size_t targetEnd = 0;
  if (step < 0) {
    if (lineStart == 0) return false;
    targetEnd = lineStart - 1;
    target = targetEnd == 0 ? 0 : text.rfind('\n', targetEnd - 1) + 1;
  } else {
    const size_t lineEnd = text.find('\n', cursor);
    if (lineEnd == std::string::npos) return false;
    target = lineEnd + 1;
    targetEnd = std::min(text.find('\n', target), text.size());
  }
  size_t at = std::min(target + column, targetEnd);
  // Never inside a character.
  while (at > target && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  reader.setCursor(at);
  return true;
}

}  // namespace

std::shared_ptr<ShellLineReader> Interactive::buildReader() {
  const std::filesystem::path historyFile = History::beside(store_->path());
  auto reader = std::make_shared<ShellLineReader>(
      terminal_, screen_, [this] { repaint(); }, [this] { return underPrompt(); }, nullptr,
      historyFile);
  // Widgets live in the reader's own registry: they hold it by address.
  ShellLineReader* r = reader.get();
  reader->setColourDepth(theme_->depth());
  // The reader asks on a thread of its own and lets it run on when it is
  // slow, so the completion may still be asking the server or git when the
  // session closes down: it reaches the session only while it lives.
  reader->setCompleter([reach = weak(), closing = letGoing_.get_token()](
                           const std::string& before) -> std::vector<Completion> {
    std::shared_ptr<Interactive> session = reach.lock();
    if (!session) return {};
    // The close-down stops it as the reader would, and waits for it.
    Interrupt::Also stoppable(closing);
    return session->completions().complete(before);
  });

  reader->setVariable("history-file", historyFile.string());
  reader->setVariable("secondary-prompt-pattern", "  ");
  reader->setVariable("indentation", "2");
  reader->setVariable("ambiguous-binding", "200");
  const std::string starting = "fg-rgb:" + theme_->hex("accent");
  for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"BACKGROUND", "bg:default"},
           {"STARTING", starting},
           {"DESCRIPTION", "fg:bright-black"},
           {"GROUP", "fg:bright-black,bold"},
           {"SELECTION", "fg:default,bg-rgb:#27354d"}}) {
    reader->setVariable("COMPLETION_STYLE_LIST_" + name, value);
    reader->setVariable("COMPLETION_STYLE_" + name, value);
  }

  // Typing or deleting starts the list's selection over, and opens a list
  // closed for another text.
  for (const std::string name : {"self-insert", "backward-delete-char"}) {
    const std::string wrapper = "lumeda-" + name;
    const ShellLineReader::Binding wrapped = reader->named(name);
    if (wrapped.type == ShellLineReader::Binding::Type::NONE) continue;
    reader->addWidget(wrapper, [this, r, wrapped](int count, int key) {
      r->run(wrapped, count, key);
      slashAt.store(0, std::memory_order_release);
      auto dismissed = slashDismissed.load(std::memory_order_acquire);
      if (dismissed && *dismissed != r->text())
        slashDismissed.store(nullptr, std::memory_order_release);
    });
    reader->rebindFunction(wrapped, wrapper);
  }

  reader->addWidget("lumeda-close-list", [this, r](int, int) {
    if (!r->options().commands || slashChoices(*r).empty()) return;
    slashDismissed.store(std::make_shared<const std::string>(r->text()),
                         std::memory_order_release);
  });
  reader->addWidget("lumeda-cycle-mode", [this](int, int) {
    if (hooks_.cycleMode) hooks_.cycleMode();
  });
  reader->addWidget("lumeda-newline", [r](int, int) { r->insert("\n"); });
  reader->addWidget("lumeda-thinking", [this](int, int) {
    if (hooks_.toggleDetails) hooks_.toggleDetails();
  });
  reader->addWidget("lumeda-sessions", [this, r](int, int) {
    sessionsAsked.store(true, std::memory_order_release);
    // On the reading thread the read ends here, keeping the typed text.
    r->endInterrupted();
  });
  reader->bind("\x1b[Z", "lumeda-cycle-mode");

  bindShortcuts(*reader);

  reader->addWidget("lumeda-clear-screen", [this](int, int) { repaint(); });
  reader->bind("\x0c", "lumeda-clear-screen");
  reader->bindLoneEsc("lumeda-close-list");
  for (const char* sequence : {"\x1b[27;2;13~", "\x1b[13;2u", "\x1b\n", "\x1b\r"})
    reader->bind(sequence, "lumeda-newline");

  // The slash row Enter takes, the same in the plain read.
  auto takeRow = [this, r](const std::string& line) -> std::optional<std::string> {
    if (!r->options().commands) return std::nullopt;
    std::vector<Completion> choices = slashChoices(line);
    const int32_t at = slashAt.load(std::memory_order_acquire);
    if (at < 0 || static_cast<size_t>(at) >= choices.size()) return std::nullopt;
    return withoutTrailingBlanks(choices[static_cast<size_t>(at)].value);
  };
  reader->setAcceptFilter([takeRow](const std::string& line) { return takeRow(line).value_or(line); });
  reader->addWidget("lumeda-accept", [this, r, takeRow](int, int) {
    if (r->completing() && r->takeProposal()) return;
    const std::string line = r->text();
    if (!ShellLineReader::continues(line) && r->options().commands && !slashChoices(*r).empty()) {
      if (auto row = takeRow(line)) r->replaceLine(*row);
    }
    r->accept();
  });
  reader->bind("\r", "lumeda-accept");
  // Ctrl+J (LF) keeps the reader's own binding: the text as typed.

  const ShellLineReader::Binding tab = reader->binding("\t");
  reader->addWidget("lumeda-tab", [this, r, tab](int count, int key) {
    if (r->options().commands && !r->completing()) {
      std::vector<Completion> choices = slashChoices(*r);
      const int32_t at = slashAt.load(std::memory_order_acquire);
      if (at >= 0 && static_cast<size_t>(at) < choices.size()) {
        r->replaceLine(withoutTrailingBlanks(choices[static_cast<size_t>(at)].value) + " ");
        slashAt.store(0, std::memory_order_release);
        return;
      }
    }
    r->run(tab, count, key);
  });
  reader->bind("\t", "lumeda-tab");

  for (const auto& arrow : std::vector<std::pair<std::string, int32_t>>{
           {"\x1b[B", 1}, {"\x1bOB", 1}, {"\x1b[A", -1}, {"\x1bOA", -1}}) {
    // A plain copy, not a structured binding: lambdas capture only variables.
    const std::string& sequence = arrow.first;
    const int32_t step = arrow.second;
    const ShellLineReader::Binding previous = reader->binding(sequence);
    const std::string name = "lumeda-arrow-" + sequence.substr(1);
    reader->addWidget(name, [this, r, previous, step](int count, int key) {
      if (r->completing()) {
        r->selectProposal(step);
        return;
      }
      std::vector<Completion> choices =
          r->options().commands ? slashChoices(*r) : std::vector<Completion>();
      if (choices.empty()) {
        if (!moveLine(*r, step)) r->run(previous, count, key);
        return;
      }
      const int32_t n = static_cast<int32_t>(choices.size());
      const int32_t at = slashAt.load(std::memory_order_acquire);
      slashAt.store(((at + step) % n + n) % n, std::memory_order_release);
    });
    reader->bind(sequence, name);
  }

  if (hooks_.bindPictures) {
    hooks_.bindPictures(*reader);
  } else {
    // Until the clipboard is plugged in: the paste keys reach a widget of
    // their own that does nothing.
    reader->addWidget("lumeda-paste", [](int, int) {});
    reader->bind("\x16", "lumeda-paste");
    reader->bind("\x1bv", "lumeda-paste");
  }

  // Taken once everything is bound, so moving a shortcut away gives a key
  // back what the end of the set-up left on it (the paste key included);
  // keys a shortcut holds get the binding they had before it.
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
  reader_ = reader;
  return reader;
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

}  // namespace lumeda
