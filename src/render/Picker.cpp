#include "render/Picker.h"

#include <algorithm>
#include <exception>

#include "base/Cleanup.h"
#include "base/Text.h"
#include "tty/KeyDecoder.h"
#include "tty/TerminalState.h"
#include "render/LiveRegion.h"
#include "render/Theme.h"
#include "tty/Escapes.h"

namespace lumeda {

namespace {

constexpr int32_t ESC_KEY = 27;
constexpr int32_t CTRL_C = 3;

int32_t digitsOf(int64_t n) { return static_cast<int32_t>(std::to_string(n).size()); }

}  // namespace

Picker::Picker(Writer write, Reader read, const Theme& theme, Size height, Size width,
               std::optional<int32_t> leaveKey)
    : write_(std::move(write)),
      read_(std::move(read)),
      theme_(theme),
      height_(std::move(height)),
      width_(std::move(width)),
      leaveKey_(leaveKey) {}

std::optional<int32_t> Picker::choose(const std::string& title,
                                      const std::vector<std::string>& labels, int32_t start) {
  auto picked = pick(title, labels, start, false);
  if (!picked) return std::nullopt;
  return picked->cursor;
}

std::optional<std::set<int32_t>> Picker::chooseMany(const std::string& title,
                                                    const std::vector<std::string>& labels) {
  auto picked = pick(title, labels, 0, true);
  if (!picked) return std::nullopt;
  if (picked->ticked.empty()) return std::set<int32_t>{picked->cursor};
  return std::move(picked->ticked);
}

std::optional<Picker::Picked> Picker::pick(const std::string& title,
                                           const std::vector<std::string>& labels, int32_t start,
                                           bool many) {
  if (labels.empty()) return std::nullopt;
  State s;
  fresh_ = false;
  // The person gets the screen back whatever failed.
  return withCleanUp(
      [&] {
        int32_t count = static_cast<int32_t>(labels.size());
        s.cursor = std::clamp(start, 0, count - 1);
        s.visible = std::min(std::max(height_() - 6, 3), count);
        s.top = std::clamp(s.cursor - s.visible / 2, 0, count - s.visible);
        TerminalState::set(TerminalState::CURSOR_HIDDEN, true);
        write_(LiveRegion::HIDE_CURSOR);
        draw(frame(title, labels, s, many), s);
        return loop(title, labels, s, many);
      },
      [&] { end(s); });
}

std::optional<Picker::Picked> Picker::loop(const std::string& title,
                                           const std::vector<std::string>& labels, State& s,
                                           bool many) {
  const int32_t last = static_cast<int32_t>(labels.size()) - 1;
  auto take = [&] { return Picked{s.cursor, s.ticked}; };
  while (true) {
    KeyRead next = readKey(KeyDecoder::letterEnds, read_);
    if (next.failure) return std::nullopt;
    const int32_t key = next.key.code;
    if (key == 13 || key == 10) return take();
    if (key == ' ' && many) {
      if (!s.ticked.erase(s.cursor)) s.ticked.insert(s.cursor);
    } else if (key == CTRL_C || key == 'q' || (leaveKey_ && key == *leaveKey_)) {
      return std::nullopt;
    } else if (key == ESC_KEY) {
      const std::string& seq = next.key.sequence;
      if (seq.empty()) return std::nullopt;
      if (seq == "[A" || seq == "OA") {
        s.cursor = std::max(s.cursor - 1, 0);
      } else if (seq == "[B" || seq == "OB") {
        s.cursor = std::min(s.cursor + 1, last);
      } else if (seq == "[5~") {
        s.cursor = std::max(s.cursor - s.visible, 0);
      } else if (seq == "[6~") {
        s.cursor = std::min(s.cursor + s.visible, last);
      } else if (seq == "[H" || seq == "OH" || seq == "[1~") {
        s.cursor = 0;
      } else if (seq == "[F" || seq == "OF" || seq == "[4~") {
        s.cursor = last;
      }
    } else if (key == 'k') {
      s.cursor = std::max(s.cursor - 1, 0);
    } else if (key == 'j') {
      s.cursor = std::min(s.cursor + 1, last);
    } else if (key >= '0' && key <= '9') {
      if (typeDigit(s, static_cast<char>(key), last + 1, many) == Outcome::TAKE) return take();
    }
    draw(frame(title, labels, s, many), s);
  }
}

Picker::Outcome Picker::typeDigit(State& s, char digit, int32_t count, bool many) {
  std::string t = s.typed + digit;
  // `typed` never grows past the digits of the count, so this cannot overflow.
  int64_t n = std::stoll(t);
  bool inRange = n >= 1 && n <= count;
  if (inRange) s.cursor = static_cast<int32_t>(n - 1);
  if (static_cast<int32_t>(t.size()) < digitsOf(count) && n * 10 <= count) {
    s.typed = t;
  } else if (!inRange) {
    s.typed.clear();
  } else if (!many) {
    return Outcome::TAKE;
  } else {
    s.typed.clear();
  }
  return Outcome::GO_ON;
}

std::vector<std::string> Picker::frame(const std::string& title,
                                       const std::vector<std::string>& labels, State& s,
                                       bool many) {
  const int32_t count = static_cast<int32_t>(labels.size());
  if (s.cursor < s.top) s.top = s.cursor;
  if (s.cursor >= s.top + s.visible) s.top = s.cursor - s.visible + 1;

  std::vector<std::string> rows;
  rows.push_back(theme_.bold(title) +
                 theme_.muted(many ? "  ↑↓ move · Space tick · Enter take · Esc leave"
                                   : "  ↑↓ choose · Enter take · Esc leave"));
  const size_t numberWidth = static_cast<size_t>(digitsOf(count)) + 1;
  for (int32_t i = s.top; i < s.top + s.visible; ++i) {
    std::string number = std::to_string(i + 1) + ".";
    if (number.size() < numberWidth) number.insert(0, numberWidth - number.size(), ' ');
    number = theme_.muted(number);
    std::string mark;
    if (many) mark = s.ticked.count(i) ? theme_.accent("[x] ") : theme_.muted("[ ] ");
    const std::string& label = labels[static_cast<size_t>(i)];
    if (i == s.cursor) {
      // Resets inside the label would end the bold early.
      rows.push_back(theme_.accent("› ") + number + " " + mark +
                     theme_.bold(Text::replaceAll(label, Esc::RESET,
                                                  std::string(Esc::RESET) + std::string(Esc::BOLD))));
    } else {
      rows.push_back("  " + number + " " + mark + label);
    }
  }
  if (s.visible < count) {
    rows.push_back(theme_.muted("  " + std::to_string(s.top + 1) + "-" +
                                std::to_string(s.top + s.visible) + " of " +
                                std::to_string(count)));
  }
  for (std::string& row : rows) row = LiveRegion::clip(row, width_() - 1);
  return rows;
}

void Picker::draw(const std::vector<std::string>& rows, State&) {
  if (fresh_) screen_->forget(ROWS);
  fresh_ = false;
  // Each frame over the last, row by row: no frame shows the list blank.
  std::string out = LiveRegion::SYNC_START;
  screen_->overwrite(ROWS, rows, out);
  out += LiveRegion::SYNC_END;
  write_(out);
}

void Picker::end(State&) {
  if (fresh_) screen_->forget(ROWS);
  fresh_ = false;
  lastHeight_ = screen_->held(ROWS);
  std::string out;
  screen_->remove(ROWS, out);
  out += "\r" + LiveRegion::SHOW_CURSOR;
  write_(out);
  TerminalState::set(TerminalState::CURSOR_HIDDEN, false);
}

}  // namespace lumeda
