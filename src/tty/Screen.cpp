#include "tty/Screen.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>

#include "base/Ansi.h"
#include "base/Text.h"
#include "tty/Escapes.h"

namespace lumeda {

namespace {

// Character widths as a UTF-8 terminal draws them, whatever the process
// locale says.
locale_t utf8Locale() {
  static const locale_t locale = [] {
    locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (!l) l = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(nullptr));
    return l;
  }();
  return locale;
}

}  // namespace

Screen::Screen(std::shared_ptr<Terminal> terminal, std::shared_ptr<Lock> lock)
    : terminal_(std::move(terminal)), lock_(lock ? std::move(lock) : std::make_shared<Lock>()) {}

void Screen::free(int32_t rows) {
  if (rows > 0) freed_.fetch_add(rows);
}

int32_t Screen::use(int32_t rows) {
  if (rows <= 0) return 0;
  int32_t now = freed_.load();
  int32_t taken = 0;
  do {
    taken = std::min(now, rows);
  } while (taken > 0 && !freed_.compare_exchange_weak(now, now - taken));
  return std::max(0, taken);
}

std::string Screen::lift(int32_t& lifted) {
  lifted = freed_.exchange(0);
  return lifted > 0 ? Esc::up(lifted) : std::string();
}

std::string Screen::settle(int32_t lifted, int32_t written) {
  const int32_t left = lifted - std::max(0, written);
  if (left <= 0) return "";
  freed_.fetch_add(left);
  return Esc::down(left);
}

std::string Screen::liftOnly() {
  int32_t lifted = 0;
  return lift(lifted);
}

std::string Screen::growUp(int32_t rows) {
  const int32_t taken = use(rows);
  return taken > 0 ? Esc::up(taken) : std::string();
}

int32_t Screen::cells(char32_t c) {
  if (c >= 0x20 && c < 0x7F) return 1;
  if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) return 1;  // shown as a stand-in
  locale_t locale = utf8Locale();
  if (!locale) return 1;
  locale_t before = uselocale(locale);
  int w = wcwidth(static_cast<wchar_t>(c));
  uselocale(before);
  if (w < 0) return 1;
  return std::min(w, 2);
}

int32_t Screen::cellsOf(std::string_view row) {
  int32_t total = 0;
  size_t i = 0;
  while (i < row.size()) {
    if (size_t n = Ansi::sequenceAt(row, i)) {
      i += n;
      continue;
    }
    const char32_t c = Text::decode(row, i);
    if (c == '\r') continue;
    total += cells(c);
  }
  return total;
}

int32_t Screen::rowsOf(std::string_view text, int32_t width) {
  const int64_t w = std::max(1, width);
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  int64_t rows = 0;
  while (true) {
    const size_t end = text.find('\n');
    const int64_t used = cellsOf(text.substr(0, end));
    rows += std::max<int64_t>(1, (used + w - 1) / w);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return static_cast<int32_t>(std::min<int64_t>(rows, INT32_MAX));
}

}  // namespace lumeda
