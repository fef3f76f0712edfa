#include "session/PromptPainter.h"

#include <algorithm>
#include <string_view>

#include "base/Ansi.h"
#include "base/Text.h"
#include "tty/Escapes.h"
#include "tty/Screen.h"

namespace lumeda {

namespace {

bool isReset(std::string_view sequence) {
  return sequence == Esc::RESET || sequence == "\x1b[m";
}

bool isColour(std::string_view sequence) { return !sequence.empty() && sequence.back() == 'm'; }

// One character as it is shown: control characters become their stand-ins.
std::string glyph(char32_t c) {
  std::string raw;
  Text::append(raw, c);
  if (c >= 0x20 && c != 0x7F && !(c >= 0x80 && c <= 0x9F)) return raw;
  // Inside a row a tab or a line break would move the cursor: their pictures.
  if (c == '\t' || c == '\n') {
    std::string picture;
    Text::append(picture, 0x2400 + c);
    return picture;
  }
  return Text::safe(raw);
}

// Rows built left to right: characters wrap to a new row at the edge (a wide
// character whole), colours open at a wrap are opened again on the next row.
class Rows {
 public:
  explicit Rows(int32_t width) : width_(std::max(1, width)) {}

  void sequence(std::string_view s) {
    row_ += s;
    if (!isColour(s)) return;
    if (isReset(s)) {
      open_.clear();
    } else {
      open_ += s;
    }
  }
  // A character of `bytes` taking `w` columns; `wrap` false cuts instead.
  void put(std::string_view bytes, int32_t w, bool wrap = true) {
    if (w > width_) {
      bytes = "?";
      w = 1;
    }
    if (column_ + w > width_) {
      if (!wrap) return;
      next();
    }
    row_ += bytes;
    column_ += w;
  }
  // Text with colour sequences: each character put in turn.
  void text(std::string_view s, bool wrap) {
    size_t i = 0;
    while (i < s.size()) {
      if (size_t n = Ansi::sequenceAt(s, i)) {
        sequence(s.substr(i, n));
        i += n;
        continue;
      }
      char32_t c = Text::decode(s, i);
      put(glyph(c), PromptPainter::cells(c), wrap);
    }
  }
  void next() {
    if (!open_.empty()) row_ += Esc::RESET;
    rows_.push_back(std::move(row_));
    row_ = open_;
    column_ = 0;
  }
  // Ends the last row.
  std::vector<std::string> finish() {
    if (!open_.empty()) row_ += Esc::RESET;
    rows_.push_back(std::move(row_));
    return std::move(rows_);
  }
  int32_t row() const { return static_cast<int32_t>(rows_.size()); }
  int32_t column() const { return column_; }
  int32_t width() const { return width_; }

 private:
  const int32_t width_;
  std::vector<std::string> rows_;
  std::string row_;
  std::string open_;
  int32_t column_ = 0;
};

// A row cut to the width, its colours kept and closed.
std::string fitted(std::string_view row, int32_t width) {
  Rows rows(width);
  rows.text(row, false);
  return rows.finish().front();
}

// Where an old row and a new one stop being alike: the byte offset in the
// new row (never inside a character or a sequence, nor before a combining
// mark), its column, and the colour sequences before it.
struct Common {
  size_t bytes = 0;
  int32_t column = 0;
  std::string colours;
};

Common common(const std::string& was, const std::string& now) {
  size_t same = 0;
  const size_t most = std::min(was.size(), now.size());
  while (same < most && was[same] == now[same]) ++same;
  Common best;
  Common at;
  size_t i = 0;
  while (i < same) {
    if (size_t n = Ansi::sequenceAt(now, i)) {
      if (i + n > same) break;
      if (isColour(now.substr(i, n))) at.colours += now.substr(i, n);
      i += n;
      at.bytes = i;
      best = at;
      continue;
    }
    char32_t c = Text::decode(now, i);
    if (i > same) break;
    at.column += PromptPainter::cells(c);
    at.bytes = i;
    // A combining mark is written with the character it sits on.
    size_t after = i;
    if (after < now.size() && PromptPainter::cells(Text::decode(now, after)) == 0) continue;
    best = at;
  }
  return best;
}

}  // namespace

int32_t PromptPainter::cells(char32_t c) { return Screen::cells(c); }

int32_t PromptPainter::cellsOf(const std::string& row) { return Screen::cellsOf(row); }

std::string PromptPainter::freshLine(int32_t width) {
  std::string out(static_cast<size_t>(std::max(1, width)), ' ');
  out += '\r';
  out += Esc::ERASE_TO_EDGE;
  return out;
}

PromptPainter::Layout PromptPainter::layout(const PromptFrame& frame) {
  const int32_t width = std::max(1, frame.width);
  Layout out;
  std::vector<std::string> promptRows = Text::split(frame.prompt, '\n');
  Rows rows(width);
  for (size_t i = 0; i + 1 < promptRows.size(); ++i) {
    rows.text(promptRows[i], false);
    rows.next();
  }
  if (!promptRows.empty()) rows.text(promptRows.back(), true);

  bool placed = false;
  auto place = [&] {
    placed = true;
    out.cursorRow = rows.row();
    out.cursorColumn = std::min(rows.column(), width - 1);
  };
  const std::string& text = frame.text;
  size_t i = 0;
  while (i < text.size()) {
    const size_t at = i;
    char32_t c = Text::decode(text, i);
    if (c == '\n') {
      if (!placed && frame.cursor <= at) place();
      rows.next();
      rows.text(frame.continuation, true);
      continue;
    }
    if (c >= 0x20 && c < 0x7F) {
      if (rows.column() + 1 > width) rows.next();
      if (!placed && frame.cursor <= at) place();
      rows.put(std::string_view(text).substr(at, 1), 1);
      continue;
    }
    std::string shown;
    int32_t w = 0;
    if (c == '\t') {
      w = std::max(1, std::min(8 - rows.column() % 8, width - rows.column()));
      shown.assign(static_cast<size_t>(w), ' ');
    } else {
      shown = glyph(c);
      w = cells(c);
    }
    if (w > 0 && rows.column() + w > width) rows.next();
    if (!placed && frame.cursor <= at) place();
    rows.put(shown, w);
  }
  if (!placed) {
    if (rows.column() >= width) rows.next();
    place();
  }
  out.rows = rows.finish();

  const int32_t textRows = static_cast<int32_t>(out.rows.size());
  for (const std::string& row : frame.under) out.rows.push_back(fitted(row, width));
  out.under = static_cast<int32_t>(frame.under.size());
  if (frame.room > 0) {
    const int32_t room = frame.room;
    while (out.under > 0 && static_cast<int32_t>(out.rows.size()) > room) {
      out.rows.pop_back();
      --out.under;
    }
    if (textRows > room) {
      const int32_t top = std::max(0, out.cursorRow - (room - 1));
      out.rows.erase(out.rows.begin() + top + room, out.rows.end());
      out.rows.erase(out.rows.begin(), out.rows.begin() + top);
      out.cursorRow -= top;
    }
  }
  return out;
}

std::string PromptPainter::moveTo(int32_t row, int32_t column) {
  std::string out;
  if (row < row_) {
    out += Esc::up(row_ - row);
  } else if (row > row_) {
    // Line feeds rather than cursor-down: a row not yet on screen is made
    // by scrolling when the frame stands at the foot.
    out.append(static_cast<size_t>(row - row_), '\n');
  }
  if (row != row_ || column != column_) {
    out += '\r';
    if (column > 0) out += Esc::right(column);
  }
  row_ = row;
  column_ = column;
  return out;
}

std::string PromptPainter::paint(const PromptFrame& frame) {
  const Layout next = layout(frame);
  const int32_t width = std::max(1, frame.width);
  std::string out;
  auto finishRow = [&](const std::string& row) {
    const int32_t used = cellsOf(row);
    // Erasing from the last column would erase the character written there.
    if (used < width) out += Esc::ERASE_TO_EDGE;
    column_ = used;
  };
  if (!drawn_ || width != width_) {
    for (size_t i = 0; i < next.rows.size(); ++i) {
      out += i == 0 ? "\r" : "\r\n";
      out += next.rows[i];
      finishRow(next.rows[i]);
    }
    row_ = static_cast<int32_t>(next.rows.size()) - 1;
  } else {
    for (size_t i = 0; i < next.rows.size(); ++i) {
      const std::string& row = next.rows[i];
      if (i < shown_.size() && shown_[i] == row) continue;
      Common same = i < shown_.size() ? common(shown_[i], row) : Common{};
      out += moveTo(static_cast<int32_t>(i), same.column);
      out += same.colours;
      out.append(row, same.bytes);
      finishRow(row);
    }
    for (size_t i = next.rows.size(); i < shown_.size(); ++i) {
      out += moveTo(static_cast<int32_t>(i), 0);
      out += Esc::CLEAR_LINE;
    }
  }
  out += moveTo(next.cursorRow, next.cursorColumn);
  shown_ = next.rows;
  width_ = width;
  under_ = next.under;
  drawn_ = true;
  return out;
}

std::string PromptPainter::erase() {
  if (!drawn_) return "";
  const int32_t last = static_cast<int32_t>(shown_.size()) - 1;
  std::string out = moveTo(last, 0);
  for (int32_t i = last; i >= 0; --i) {
    out += Esc::CLEAR_LINE;
    if (i > 0) out += Esc::up(1);
  }
  forget();
  return out;
}

std::string PromptPainter::leave() {
  if (!drawn_) return "";
  const int32_t last = static_cast<int32_t>(shown_.size()) - 1;
  std::string out = moveTo(last, row_ == last ? column_ : 0);
  out += "\r\n";
  forget();
  return out;
}

std::string PromptPainter::sink(int32_t rows) {
  if (!drawn_ || rows < 1) return "";
  const int32_t row = row_;
  const int32_t column = column_;
  std::string out = moveTo(0, 0);
  out += Esc::insertRows(rows);
  out += '\r';
  row_ = -rows;
  column_ = 0;
  out += moveTo(row, column);
  return out;
}

std::string PromptPainter::rise(int32_t rows) {
  if (!drawn_ || rows < 1) return "";
  std::string out = moveTo(0, 0);
  out += Esc::up(rows);
  out += Esc::deleteRows(rows);
  out += '\r';
  row_ = 0;
  column_ = 0;
  return out;
}

void PromptPainter::forget() {
  drawn_ = false;
  shown_.clear();
  row_ = 0;
  column_ = 0;
  under_ = 0;
}

}  // namespace lumeda
