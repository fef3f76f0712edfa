#pragma once
// The last turn in full on a screen of its own: the alternate screen, a
// title row, as many lines as fit and a position row, scrolled with the
// keyboard; closing gives the normal screen back exactly as it was.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tty/Escapes.h"

namespace lumeda {

class Theme;

class ThinkingPage {
 public:
  using Lines = std::function<std::vector<std::string>()>;
  using Size = std::function<int32_t()>;
  using Writer = std::function<void(const std::string&)>;
  // The next key code; -2 when none came within the limit, another negative
  // number when the input ended; a negative limit waits without limit.
  using Reader = std::function<int32_t(int64_t)>;

  inline static const std::string TITLE = "The last turn, in full";
  inline static const std::string OPEN = std::string(Esc::ALTERNATE_SCREEN) + std::string(Esc::HIDE_CURSOR);
  inline static const std::string CLOSE = std::string(Esc::SHOW_CURSOR) + std::string(Esc::NORMAL_SCREEN);

  // `live` is asked again before every redraw. `theme` must outlive the page.
  ThinkingPage(Lines live, const Theme& theme, Size rows, Size width, Writer write, Reader read,
               std::string title = TITLE);
  // A page over a fixed list of lines, which it never changes.
  ThinkingPage(std::vector<std::string> fixed, const Theme& theme, Size rows, Size width,
               Writer write, Reader read);

  // Shows the page until the person closes it. The closing sequence is
  // written on every way out, a failure of the four functions included.
  void show();

 private:
  void run();
  std::string frame(int64_t& top, int32_t& page);

  const Lines live_;
  const Theme& theme_;
  const Size rows_;
  const Size width_;
  const Writer write_;
  const Reader read_;
  const std::string title_;
};

}  // namespace lumeda
