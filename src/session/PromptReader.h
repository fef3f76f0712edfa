#pragma once
// What the session needs of its line reader to print and repaint: a line
// above the prompt from any thread, and the prompt drawn again on the
// reading thread. The line reader implements it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumeda {

class PromptReader {
 public:
  virtual ~PromptReader() = default;
  // From any thread: the line above the prompt, the prompt's frame drawn
  // again below it (or just the line when no line is being read).
  virtual void printAbove(std::string_view line) = 0;
  virtual void setPrompt(std::string prompt) = 0;
  // The prompt and the typed text drawn again from scratch; on the reading thread only.
  virtual void redrawPrompt() = 0;
  // Runs `task` on the reading thread (at once when no line is being read).
  virtual void post(std::function<void()> task) = 0;

  // The line being edited and the cursor's byte offset in it.
  struct Edited {
    std::string text;
    size_t cursor = 0;
  };
  // On the reading thread: the line being edited; none when no line is read.
  virtual std::optional<Edited> edited() const { return std::nullopt; }
  // On the reading thread: the prompt, the line and the rows under it drawn
  // again where they stand, after what the rows show has changed.
  virtual void refresh() {}
};

}  // namespace lumeda
