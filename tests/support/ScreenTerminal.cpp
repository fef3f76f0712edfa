#include "support/ScreenTerminal.h"

#include <algorithm>
#include <stdexcept>

namespace lumeda::test {

namespace {

int32_t number(const std::string& text, int32_t fallback) {
  if (text.empty()) return fallback;
  try {
    return std::stoi(text);
  } catch (const std::exception&) {
    return fallback;
  }
}

std::vector<std::string> split(const std::string& params) {
  std::vector<std::string> out;
  size_t from = 0;
  while (true) {
    const size_t end = params.find(';', from);
    out.push_back(params.substr(from, end == std::string::npos ? std::string::npos : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  return out;
}

}  // namespace

ScreenTerminal::ScreenTerminal(int32_t rows, int32_t columns)
    : height_(std::max(1, rows)),
      columns_(std::max(1, columns)),
      cells_(static_cast<size_t>(height_)),
      bottom_(height_ - 1) {}

void ScreenTerminal::feed(const std::string& given) {
  const std::string bytes = partial_ + given;
  partial_.clear();
  size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == 0x1b) {
      if (i + 1 >= bytes.size()) {
        partial_ = bytes.substr(i);
        return;
      }
      const char kind = bytes[i + 1];
      if (kind == '[') {
        size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= '@' && bytes[end] <= '~')) ++end;
        if (end >= bytes.size()) {
          partial_ = bytes.substr(i);
          return;
        }
        sequence(bytes.substr(i + 2, end - i - 2), bytes[end]);
        i = end + 1;
      } else if (kind == ']') {
        // An operating-system command ends at BEL or at ESC "\".
        size_t end = i + 2;
        while (end < bytes.size() && bytes[end] != '\x07' &&
               !(bytes[end] == '\x1b' && end + 1 < bytes.size() && bytes[end + 1] == '\\'))
          ++end;
        if (end >= bytes.size()) {
          partial_ = bytes.substr(i);
          return;
        }
        i = end + (bytes[end] == '\x07' ? 1 : 2);
      } else if (kind == '7') {
        savedRow_ = row_;
        savedColumn_ = column_;
        i += 2;
      } else if (kind == '8') {
        row_ = savedRow_;
        column_ = savedColumn_;
        pendingWrap_ = false;
        i += 2;
      } else {
        i += 2;
      }
      continue;
    }
    if (c == '\r') {
      column_ = 0;
      pendingWrap_ = false;
      ++i;
      continue;
    }
    if (c == '\n') {
      pendingWrap_ = false;
      lineFeed();
      ++i;
      continue;
    }
    if (c == '\b') {
      column_ = std::max(0, column_ - 1);
      pendingWrap_ = false;
      ++i;
      continue;
    }
    if (c < 0x20 || c == 0x7f) {
      ++i;
      continue;
    }
    size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
    if (i + length > bytes.size()) {
      partial_ = bytes.substr(i);
      return;
    }
    std::string cell = bytes.substr(i, length);
    i += length;
    // Combining marks and other continuation characters stay with the cell before.
    put(cell);
  }
}

void ScreenTerminal::put(const std::string& cell) {
  if (pendingWrap_) {
    pendingWrap_ = false;
    column_ = 0;
    lineFeed();
  }
  Row& row = cells_[static_cast<size_t>(row_)];
  if (row.size() <= static_cast<size_t>(column_)) row.resize(static_cast<size_t>(column_) + 1);
  row[static_cast<size_t>(column_)] = cell;
  if (column_ + 1 >= columns_) {
    pendingWrap_ = true;
  } else {
    ++column_;
  }
}

void ScreenTerminal::lineFeed() {
  if (row_ == bottom_) {
    scrollUp(top_, bottom_, 1);
  } else if (row_ + 1 < height_) {
    ++row_;
  }
}

void ScreenTerminal::scrollUp(int32_t top, int32_t bottom, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    // Only rows leaving the top of the whole screen reach the scrollback.
    if (top == 0) scrollback_.push_back(text(cells_[static_cast<size_t>(top)]));
    cells_.erase(cells_.begin() + top);
    cells_.insert(cells_.begin() + bottom, Row());
  }
}

void ScreenTerminal::scrollDown(int32_t top, int32_t bottom, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    cells_.erase(cells_.begin() + bottom);
    cells_.insert(cells_.begin() + top, Row());
  }
}

void ScreenTerminal::sequence(const std::string& params, char final) {
  if (!params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '<')) return;
  const std::vector<std::string> parts = split(params);
  const int32_t n = std::max(1, number(parts[0], 1));
  const int32_t last = height_ - 1;
  // Moves up and down stop at the margins when the cursor is inside them.
  const int32_t upTo = row_ >= top_ ? top_ : 0;
  const int32_t downTo = row_ <= bottom_ ? bottom_ : last;
  pendingWrap_ = false;
  switch (final) {
    case 'A': row_ = std::max(upTo, row_ - n); break;
    case 'B': row_ = std::min(downTo, row_ + n); break;
    case 'C': column_ = std::min(columns_ - 1, column_ + n); break;
    case 'D': column_ = std::max(0, column_ - n); break;
    case 'G': column_ = std::clamp(n - 1, 0, columns_ - 1); break;
    case 'H':
    case 'f':
      row_ = std::clamp(number(parts[0], 1) - 1, 0, last);
      column_ = std::clamp((parts.size() > 1 ? number(parts[1], 1) : 1) - 1, 0, columns_ - 1);
      break;
    case 'K': {
      Row& row = cells_[static_cast<size_t>(row_)];
      const int32_t mode = number(parts[0], 0);
      if (mode == 2) {
        row.clear();
      } else if (mode == 0) {
        if (row.size() > static_cast<size_t>(column_)) row.resize(static_cast<size_t>(column_));
      } else {
        for (int32_t c = 0; c <= column_ && c < static_cast<int32_t>(row.size()); ++c)
          row[static_cast<size_t>(c)].clear();
      }
      break;
    }
    case 'J': {
      const int32_t mode = number(parts[0], 0);
      if (mode == 2) {
        for (Row& row : cells_) row.clear();
      } else if (mode == 3) {
        scrollback_.clear();
      } else if (mode == 0) {
        Row& row = cells_[static_cast<size_t>(row_)];
        if (row.size() > static_cast<size_t>(column_)) row.resize(static_cast<size_t>(column_));
        for (int32_t r = row_ + 1; r < height_; ++r) cells_[static_cast<size_t>(r)].clear();
      }
      break;
    }
    case 'S': scrollUp(top_, bottom_, n); break;
    case 'T': scrollDown(top_, bottom_, n); break;
    case 'L':
      if (row_ >= top_ && row_ <= bottom_) scrollDown(row_, bottom_, std::min(n, bottom_ - row_ + 1));
      column_ = 0;
      break;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) {
        const int32_t k = std::min(n, bottom_ - row_ + 1);
        for (int32_t j = 0; j < k; ++j) {
          cells_.erase(cells_.begin() + row_);
          cells_.insert(cells_.begin() + bottom_, Row());
        }
      }
      column_ = 0;
      break;
    case 'r': {
      const int32_t top = params.empty() ? 1 : number(parts[0], 1);
      const int32_t bottom = parts.size() > 1 ? number(parts[1], height_) : height_;
      if (params.empty() || (top < bottom && bottom <= height_)) {
        top_ = params.empty() ? 0 : top - 1;
        bottom_ = params.empty() ? last : bottom - 1;
        row_ = 0;
        column_ = 0;
      }
      break;
    }
    default: break;  // colours, reports and the like change no cell
  }
}

std::string ScreenTerminal::text(const Row& row) const {
  std::string out;
  for (const std::string& cell : row) out += cell.empty() ? " " : cell;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::vector<std::string> ScreenTerminal::rows() const {
  std::vector<std::string> out;
  for (const Row& row : cells_) out.push_back(text(row));
  return out;
}

std::vector<std::string> ScreenTerminal::all() const {
  std::vector<std::string> out = scrollback_;
  for (const Row& row : cells_) out.push_back(text(row));
  return out;
}

}  // namespace lumeda::test
