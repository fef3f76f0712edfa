// The session's line reader: its settings, and the Shell's widgets and keys.

#include <algorithm>

#include "base/Text.h"
#include "chat/ChatApp.h"
#include "chat/ReaderPictures.h"
#include "session/History.h"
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

std::shared_ptr<ShellLineReader> ChatApp::buildReader() {
  Interactive& s = session_;
  const std::filesystem::path historyFile = History::beside(s.store().path());
  auto reader = std::make_shared<ShellLineReader>(
      s.terminal(), s.screen(), [&s] { s.repaint(); }, [&s] { return s.underPrompt(); }, nullptr,
      historyFile);
  // Widgets live in the reader's own registry: they hold it by address.
  ShellLineReader* r = reader.get();
  reader->setColourDepth(s.theme().depth());
  reader->setCompleter(s.completer());

  reader->setVariable("history-file", historyFile.string());
  reader->setVariable("secondary-prompt-pattern", "  ");
  reader->setVariable("indentation", "2");
  reader->setVariable("ambiguous-binding", "200");
  const std::string starting = "fg-rgb:" + s.theme().hex("accent");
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
    reader->addWidget(wrapper, [&s, r, wrapped](int count, int key) {
      r->run(wrapped, count, key);
      s.slashAt.store(0, std::memory_order_release);
      auto dismissed = s.slashDismissed.load(std::memory_order_acquire);
      if (dismissed && *dismissed != r->text())
        s.slashDismissed.store(nullptr, std::memory_order_release);
    });
    reader->rebindFunction(wrapped, wrapper);
  }

  reader->addWidget("lumeda-close-list", [&s, r](int, int) {
    if (!r->options().commands || s.slashChoices(*r).empty()) return;
    s.slashDismissed.store(std::make_shared<const std::string>(r->text()),
                           std::memory_order_release);
  });
  reader->addWidget("lumeda-cycle-mode", [this](int, int) { commands_.modes().cycleMode(); });
  reader->addWidget("lumeda-newline", [r](int, int) { r->insert("\n"); });
  reader->addWidget("lumeda-thinking", [this](int, int) { turns_.toggleDetails(); });
  reader->addWidget("lumeda-sessions", [&s, r](int, int) {
    s.sessionsAsked.store(true, std::memory_order_release);
    // On the reading thread the read ends here, keeping the typed text.
    r->endInterrupted();
  });
  reader->bind("\x1b[Z", "lumeda-cycle-mode");

  s.bindShortcuts(*reader);

  reader->addWidget("lumeda-clear-screen", [&s](int, int) { s.repaint(); });
  reader->bind("\x0c", "lumeda-clear-screen");
  reader->bindLoneEsc("lumeda-close-list");
  for (const char* sequence : {"\x1b[27;2;13~", "\x1b[13;2u", "\x1b\n", "\x1b\r"})
    reader->bind(sequence, "lumeda-newline");

  // The slash row Enter takes, the same in the plain read.
  auto takeRow = [&s, r](const std::string& line) -> std::optional<std::string> {
    if (!r->options().commands) return std::nullopt;
    std::vector<Completion> choices = s.slashChoices(line);
    const int32_t at = s.slashAt.load(std::memory_order_acquire);
    if (at < 0 || static_cast<size_t>(at) >= choices.size()) return std::nullopt;
    return withoutTrailingBlanks(choices[static_cast<size_t>(at)].value);
  };
  reader->setAcceptFilter([takeRow](const std::string& line) { return takeRow(line).value_or(line); });
  reader->addWidget("lumeda-accept", [&s, r, takeRow](int, int) {
    if (r->completing() && r->takeProposal()) return;
    const std::string line = r->text();
    if (!ShellLineReader::continues(line) && r->options().commands && !s.slashChoices(*r).empty()) {
      if (auto row = takeRow(line)) r->replaceLine(*row);
    }
    r->accept();
  });
  reader->bind("\r", "lumeda-accept");
  // Ctrl+J (LF) keeps the reader's own binding: the text as typed.

  const ShellLineReader::Binding tab = reader->binding("\t");
  reader->addWidget("lumeda-tab", [&s, r, tab](int count, int key) {
    if (r->options().commands && !r->completing()) {
      std::vector<Completion> choices = s.slashChoices(*r);
      const int32_t at = s.slashAt.load(std::memory_order_acquire);
      if (at >= 0 && static_cast<size_t>(at) < choices.size()) {
        r->replaceLine(withoutTrailingBlanks(choices[static_cast<size_t>(at)].value) + " ");
        s.slashAt.store(0, std::memory_order_release);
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
    reader->addWidget(name, [&s, r, previous, step](int count, int key) {
      if (r->completing()) {
        r->selectProposal(step);
        return;
      }
      std::vector<Completion> choices =
          r->options().commands ? s.slashChoices(*r) : std::vector<Completion>();
      if (choices.empty()) {
        if (!moveLine(*r, step)) r->run(previous, count, key);
        return;
      }
      const int32_t n = static_cast<int32_t>(choices.size());
      const int32_t at = s.slashAt.load(std::memory_order_acquire);
      s.slashAt.store(((at + step) % n + n) % n, std::memory_order_release);
    });
    reader->bind(sequence, name);
  }

  // The paste key, Backspace over a chip and pasted pictures in the line.
  pictures_ = std::make_unique<ReaderPictures>(*reader);
  pasting_.bindPictures(*pictures_);

  s.setLineReader(reader);
  return reader;
}

}  // namespace lumeda
