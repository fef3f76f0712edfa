#include "tty/Screen.h"

#include <locale.h>
#include <wchar.h>

#include <algorithm>

#include "base/Ansi.h"
#include "base/Text.h"
#include "tty/Escapes.h"
#include "tty/Terminal.h"
#include "tty/TerminalState.h"
#include "tty/Terminfo.h"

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

// Margins need a top row above the bottom one: at least two rows above the area.
constexpr int32_t LEAST_HEIGHT = Screen::STATUS_ROWS + 2;

}  // namespace

Screen::Screen(std::shared_ptr<Terminal> terminal)
    : terminal_(std::move(terminal)), lock_(std::make_shared<Lock>()) {}

bool Screen::openStatus() {
  std::lock_guard guard(*lock_);
  if (!terminal_ || !terminal_->fancy() || !Terminfo::has(terminal_->type(), "csr")) return false;
  statusShown_.clear();
  statusHeight_ = 0;
  statusOpen_.store(true);
  return true;
}

void Screen::showStatus(const std::vector<std::string>& given) {
  std::lock_guard guard(*lock_);
  if (!statusOpen_.load()) return;
  const int32_t h = terminal_->size().rows;
  if (h < 1) return;
  std::vector<std::string> rows(given.begin(),
                                given.begin() + std::min<size_t>(given.size(), STATUS_ROWS));
  rows.resize(STATUS_ROWS);
  const bool fresh = h != statusHeight_ || statusShown_.empty();
  // One cursor-save slot: the save and its restore go out in this one write.
  std::string out(Esc::SAVE_CURSOR);
  bool drawn = false;
  if (fresh && h >= LEAST_HEIGHT) {
    out += Esc::margins(1, h - STATUS_ROWS);
    TerminalState::set(TerminalState::MARGINS, true);
  }
  for (int32_t i = 0; i < STATUS_ROWS; ++i) {
    const int32_t row = h - STATUS_ROWS + 1 + i;
    if (row < 1) continue;
    const size_t at = static_cast<size_t>(i);
    if (!fresh && statusShown_[at] == rows[at]) continue;
    out += Esc::moveTo(row, 1);
    out += Esc::CLEAR_LINE;
    out += rows[at];
    drawn = true;
  }
  statusHeight_ = h;
  statusShown_ = std::move(rows);
  if (!drawn && !fresh) return;
  out += Esc::RESTORE_CURSOR;
  terminal_->write(out);
  terminal_->flush();
}

void Screen::forgetStatus() {
  std::lock_guard guard(*lock_);
  statusShown_.clear();
  statusHeight_ = 0;
}

void Screen::closeStatus() {
  std::lock_guard guard(*lock_);
  if (!statusOpen_.exchange(false)) return;
  const int32_t h = terminal_->size().rows;
  std::string out(Esc::SAVE_CURSOR);
  for (int32_t row = std::max(1, h - STATUS_ROWS + 1); row <= h; ++row) {
    out += Esc::moveTo(row, 1);
    out += Esc::CLEAR_LINE;
  }
  out += Esc::WHOLE_SCREEN;
  out += Esc::RESTORE_CURSOR;
  terminal_->write(out);
  terminal_->flush();
  TerminalState::set(TerminalState::MARGINS, false);
}

namespace {

// Erases `rows` rows with the cursor on the last of them; the cursor ends in
// column 1 of the first.
void appendErase(std::string& out, int32_t rows) {
  if (rows <= 0) return;
  const int32_t up = rows - 1;
  out += '\r';
  if (up >= 1) out += Esc::up(up);
  for (int32_t r = 0; r < rows; ++r) {
    out += Esc::CLEAR_LINE;
    if (r + 1 < rows) out += Esc::DOWN_ONE;
  }
  if (up >= 1) out += Esc::up(up);
}

void appendRows(std::string& out, const std::vector<std::string>& rows, bool clearing) {
  out += '\r';
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out += "\r\n";
    if (clearing) out += Esc::CLEAR_LINE;
    out += rows[i];
  }
}

size_t indexOf(Screen::Part part) { return static_cast<size_t>(part); }

}  // namespace

std::vector<Screen::Held>::iterator Screen::find(Part part) {
  return std::find_if(stack_.begin(), stack_.end(), [part](const Held& h) { return h.part == part; });
}

int32_t Screen::heightOf(const std::vector<std::string>& rows) const {
  const int32_t width = terminal_ ? terminal_->size().columns : 0;
  int64_t total = 0;
  for (const std::string& row : rows) total += width > 0 ? rowsOf(row, width) : 1;
  return static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
}

int32_t Screen::below(std::vector<Held>::iterator at) const {
  int32_t rows = 0;
  for (auto it = at + 1; it != stack_.end(); ++it) rows += it->height;
  return rows;
}

void Screen::anchor(Part part, bool atFoot) {
  std::lock_guard guard(partsLock_);
  anchored_[indexOf(part)] = atFoot;
}

void Screen::show(Part part, const std::vector<std::string>& rows, std::string& out) {
  lay(part, rows, out, false);
}

void Screen::overwrite(Part part, const std::vector<std::string>& rows, std::string& out) {
  lay(part, rows, out, true);
}

int32_t Screen::reach(std::vector<Held>::iterator at, int32_t under, std::string& out) {
  // From the stack's last row (or the open row under it) to column 1 of
  // the part's first row, everything from there down erased.
  const int32_t rows = at->height + under;
  if (rows > 0) {
    if (open_) out += Esc::up(1);
    appendErase(out, rows);
  } else if (!open_) {
    out += "\r\n";
  }
  open_ = true;
  return rows;
}

void Screen::lay(Part part, const std::vector<std::string>& rows, std::string& out,
                 bool inPlace) {
  std::lock_guard guard(partsLock_);
  auto at = find(part);
  if (at == stack_.end()) {
    stack_.push_back(Held{part, {}, 0});
    at = stack_.end() - 1;
  }
  const int32_t before = at->height;
  const int32_t under = below(at);
  int32_t above = 0;
  for (auto it = stack_.begin(); it != at; ++it) above += it->height;
  const int32_t after = heightOf(rows);
  std::vector<std::string> all = rows;
  for (auto it = at + 1; it != stack_.end(); ++it)
    all.insert(all.end(), it->rows.begin(), it->rows.end());
  const int32_t k = before - after;
  if (inPlace) {
    // Each row drawn over the one it replaces, from the part's first row.
    if (before + under > 0) {
      if (open_) out += Esc::up(1);
      if (under > 0) out += Esc::up(under);
    } else if (!open_) {
      out += "\r\n";
    }
    out += '\r';
    if (before >= 2) out += Esc::up(before - 1);
    appendRows(out, all, true);
    if (k >= 1) {
      for (int32_t i = 0; i < k; ++i) {
        out += "\r\n";
        out += Esc::CLEAR_LINE;
      }
      out += Esc::up(k);
    }
    open_ = all.empty();
  } else {
    reach(at, under, out);
    const bool alone = above == 0 && under == 0;
    if (alone && k >= 1 && anchored_[indexOf(part)]) {
      // The shorter part still ends directly above the status area: it is
      // drawn k rows lower, and the rows it gave up stay free above it.
      out += Esc::down(k);
      free(k);
    } else if (alone && k <= -1 && before > 0) {
      // A taller part grows up into free rows before it scrolls anything.
      out += growUp(-k);
    }
    if (!all.empty()) {
      appendRows(out, all, false);
      open_ = false;
    }
  }
  at->rows = rows;
  at->height = after;
}

void Screen::remove(Part part, std::string& out) {
  std::lock_guard guard(partsLock_);
  auto at = find(part);
  if (at == stack_.end()) return;
  const int32_t under = below(at);
  std::vector<std::string> lower;
  for (auto it = at + 1; it != stack_.end(); ++it)
    lower.insert(lower.end(), it->rows.begin(), it->rows.end());
  if (at->height + under > 0) reach(at, under, out);
  if (!lower.empty()) {
    appendRows(out, lower, false);
    open_ = false;
  }
  stack_.erase(at);
}

void Screen::clear(Part part, std::string& out) {
  std::lock_guard guard(partsLock_);
  auto at = find(part);
  if (at == stack_.end() || at->height == 0) return;
  const int32_t under = below(at);
  std::vector<std::string> lower;
  for (auto it = at + 1; it != stack_.end(); ++it)
    lower.insert(lower.end(), it->rows.begin(), it->rows.end());
  reach(at, under, out);
  if (!lower.empty()) {
    appendRows(out, lower, false);
    open_ = false;
  }
  at->rows.clear();
  at->height = 0;
}

void Screen::forget(Part part) {
  std::lock_guard guard(partsLock_);
  auto at = find(part);
  if (at == stack_.end()) return;
  // The screen drawn anew leaves the cursor on a blank row under what it drew.
  if (at + 1 == stack_.end()) open_ = true;
  stack_.erase(at);
}

int32_t Screen::held(Part part) const {
  std::lock_guard guard(partsLock_);
  for (const Held& h : stack_)
    if (h.part == part) return h.height;
  return 0;
}

int32_t Screen::heldAll() const {
  std::lock_guard guard(partsLock_);
  return heldAllLocked();
}

int32_t Screen::heldAllLocked() const {
  int32_t rows = 0;
  for (const Held& h : stack_) rows += h.height;
  return rows;
}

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
