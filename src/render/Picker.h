#pragma once
// The in-place list chooser: a titled, numbered list drawn at the cursor,
// moved with arrows, page and jump keys, "j" and "k" or by typing a number.
// It redraws its rows in place and erases them on every way out.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tty/Screen.h"

namespace lumeda {

class Theme;

class Picker {
 public:
  using Writer = std::function<void(const std::string&)>;
  // The next character code; a negative time-out waits without limit; a
  // negative result means the wait expired (-2) or the input ended (-1).
  using Reader = std::function<int32_t(int64_t)>;
  using Size = std::function<int32_t()>;

  // `theme` must outlive the picker.
  Picker(Writer write, Reader read, const Theme& theme, Size height, Size width,
         std::optional<int32_t> leaveKey = std::nullopt);

  // The index of the chosen label, or nothing when the person left or there is none.
  std::optional<int32_t> choose(const std::string& title, const std::vector<std::string>& labels,
                                int32_t start);
  // The ticked indexes, or only the highlighted one when none is ticked;
  // nothing when the person left or there is none.
  std::optional<std::set<int32_t>> chooseMany(const std::string& title,
                                              const std::vector<std::string>& labels);

  // The screen that lays out the list's rows under the conversation; until
  // one is set, a screen of the picker's own.
  void setScreen(std::shared_ptr<Screen> screen) {
    if (screen) screen_ = std::move(screen);
  }

  // Rows the last frame had when the picker closed, so the caller can give the screen back.
  int32_t lastHeight() const { return lastHeight_; }

  // From the reader, on the picking thread: the screen was drawn anew and
  // the rows drawn so far are gone; the next frame starts at the cursor.
  void screenRedrawn() { fresh_ = true; }

 private:
  struct State {
    int32_t cursor = 0;
    int32_t top = 0;
    int32_t visible = 0;
    std::set<int32_t> ticked;
    std::string typed;
  };
  struct Picked {
    int32_t cursor;
    std::set<int32_t> ticked;
  };
  enum class Outcome { GO_ON, TAKE, LEAVE };

  std::optional<Picked> pick(const std::string& title, const std::vector<std::string>& labels,
                             int32_t start, bool many);
  std::optional<Picked> loop(const std::string& title, const std::vector<std::string>& labels,
                             State& s, bool many);
  Outcome typeDigit(State& s, char digit, int32_t count, bool many);
  std::vector<std::string> frame(const std::string& title, const std::vector<std::string>& labels,
                                 State& s, bool many);
  void draw(const std::vector<std::string>& rows, State& s);
  void end(State& s);

  static constexpr Screen::Part ROWS = Screen::Part::PICKER;
  const Writer write_;
  const Reader read_;
  const Theme& theme_;
  const Size height_;
  const Size width_;
  const std::optional<int32_t> leaveKey_;
  std::shared_ptr<Screen> screen_ = std::make_shared<Screen>();
  int32_t lastHeight_ = 0;
  bool fresh_ = false;
};

}  // namespace lumeda
