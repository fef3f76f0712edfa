// The number chooser: the in-place list on a capable terminal, the
// numbered list elsewhere.

#include <mutex>

#include "base/Ansi.h"
#include "base/Cleanup.h"
#include "base/Text.h"
#include "config/SlashCommands.h"
#include "render/Picker.h"
#include "session/Interactive.h"
#include "tty/TtyInput.h"

namespace lumeda {

std::optional<int32_t> Interactive::chooseIndex(const std::string& title,
                                                const std::vector<std::string>& labels,
                                                int32_t start, std::optional<int32_t> closeKey) {
  if (labels.empty()) return std::nullopt;
  if (auto region = region_; region && region->ansi()) {
    say("");
    auto terminal = terminal_;
    Picker* self = nullptr;
    Picker picker(
        [terminal](const std::string& text) {
          terminal->write(text);
          terminal->flush();
        },
        // A negative limit waits without one; 0 would not wait at all.
        [this, &self](int64_t ms) { return pickerKey(*self, ms); }, *theme_,
        [terminal] {
          const int32_t rows = terminal->size().rows;
          return rows < 1 ? 24 : rows;
        },
        [this] { return width(); }, closeKey);
    self = &picker;
    picker.setScreen(screen_);
    // The list starts right under the conversation, not under free rows.
    closeUp();
    const std::optional<int32_t> startRow;
    const std::optional<termios> saved = terminal_->raw();
    // Nothing else lands on the screen while the list is up; the attributes
    // come back whatever happens.
    std::optional<int32_t> index = withCleanUp(
        [&] {
          std::lock_guard guard(lock());
          picking.store(true);
          return picker.choose(title, labels, start);
        },
        [&] {
          picking.store(false);
          if (saved) terminal_->restore(*saved);
        });
    giveBack(picker, startRow);
    return index;
  }

  say(theme_->bold(title));
  for (size_t i = 0; i < labels.size(); ++i)
    say("  " + theme_->accent(std::to_string(i + 1) + ".") + " " + labels[i]);
  const std::string answer = ask(theme_->muted("Number (Enter to cancel) › "));
  if (answer.empty()) return std::nullopt;
  std::vector<int32_t> indexes(labels.size());
  for (size_t i = 0; i < labels.size(); ++i) indexes[i] = static_cast<int32_t>(i);
  return SlashCommands::pick(indexes, answer, [&labels](int32_t i) {
    return Ansi::strip(labels[static_cast<size_t>(i)]);
  });
}

std::string Interactive::ask(const std::string& prompt) {
  std::optional<std::string> line = readLine(prompt);
  if (!line) return "";
  lastBlank = false;
  return Text::trim(*line);
}

}  // namespace lumeda
