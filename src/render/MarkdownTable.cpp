#include "render/MarkdownTable.h"

#include <algorithm>
#include <cstring>

#include "base/Ascii.h"
#include "base/Cleanup.h"
#include "base/Text.h"
#include "render/MarkdownLines.h"

namespace lumeda {

namespace {

using namespace markdown;

// ^:?-{1,}:?$: a cell of a table's alignment row.
bool isAlignment(std::string_view cell) {
  if (cell.starts_with(':')) cell.remove_prefix(1);
  if (cell.ends_with(':')) cell.remove_suffix(1);
  return !cell.empty() && cell.find_first_not_of('-') == std::string_view::npos;
}

MarkdownTable::Align alignmentOf(std::string_view cell) {
  std::string_view c = Text::trimmed(cell);
  bool starts = c.starts_with(':');
  bool ends = c.ends_with(':');
  if (starts && ends) return MarkdownTable::Align::CENTRE;
  if (ends) return MarkdownTable::Align::RIGHT;
  return MarkdownTable::Align::LEFT;
}

// Byte offsets of each code point of `s`, and s.size() at the end.
std::vector<size_t> codePointOffsets(std::string_view s) {
  std::vector<size_t> offsets;
  size_t pos = 0;
  while (pos < s.size()) {
    offsets.push_back(pos);
    Text::decode(s, pos);
  }
  offsets.push_back(s.size());
  return offsets;
}

std::vector<std::string> wrap(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  std::string current;
  size_t currentLength = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (isBlankChar(text[i]) || text[i] == '\n')) ++i;
    size_t start = i;
    while (i < text.size() && !isBlankChar(text[i]) && text[i] != '\n') ++i;
    if (i == start) break;
    std::string_view word = text.substr(start, i - start);
    std::vector<size_t> offsets = codePointOffsets(word);
    size_t length = offsets.size() - 1;
    size_t first = 0;
    while (length - first > width) {
      if (!current.empty()) {
        lines.push_back(std::move(current));
        current.clear();
        currentLength = 0;
      }
      lines.emplace_back(word.substr(offsets[first], offsets[first + width] - offsets[first]));
      first += width;
    }
    if (first == length) continue;
    std::string_view rest = word.substr(offsets[first]);
    size_t restLength = length - first;
    if (!current.empty() && currentLength + 1 + restLength > width) {
      lines.push_back(std::move(current));
      current.clear();
      currentLength = 0;
    }
    if (!current.empty()) {
      current += ' ';
      ++currentLength;
    }
    current += rest;
    currentLength += restLength;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::vector<std::string> cellLines(std::string_view cell, size_t width) {
  if (visibleLength(cell) <= width) return {std::string(cell)};
  return wrap(stripAnsi(cell), width);
}

std::string pad(std::string_view text, size_t width, MarkdownTable::Align align) {
  size_t length = visibleLength(text);
  size_t gap = width > length ? width - length : 0;
  switch (align) {
    case MarkdownTable::Align::RIGHT:
      return std::string(gap, ' ') + std::string(text);
    case MarkdownTable::Align::CENTRE:
      return std::string(gap / 2, ' ') + std::string(text) + std::string(gap - gap / 2, ' ');
    case MarkdownTable::Align::LEFT:
      break;
  }
  return std::string(text) + std::string(gap, ' ');
}

// Narrows the widest column (the leftmost of equals) one at a time until the
// sum fits the budget or the widest is down to 3. Computed as a water level
// instead of step by step, so a very wide cell costs no more than a narrow one.
void shrink(std::vector<size_t>& widths, size_t budget) {
  auto sumAt = [&](size_t level) {
    size_t sum = 0;
    for (size_t w : widths) sum += std::min(w, level);
    return sum;
  };
  size_t widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
  if (sumAt(widest) <= budget || widest <= 3) return;
  if (sumAt(3) > budget) {
    for (size_t& w : widths) w = std::min<size_t>(w, 3);
    return;
  }
  // The highest level (at least 3) whose capped sum fits; the level above it
  // does not, so some of the columns wider than the level keep one more.
  size_t low = 3, high = widest - 1;
  while (low < high) {
    size_t mid = low + (high - low + 1) / 2;
    if (sumAt(mid) <= budget)
      low = mid;
    else
      high = mid - 1;
  }
  size_t level = low;
  size_t excess = sumAt(level + 1) - budget;
  for (size_t& w : widths) {
    if (w > level) {
      if (excess > 0) {
        w = level;
        --excess;
      } else {
        w = level + 1;
      }
    }
  }
}

}  // namespace

MarkdownTable::MarkdownTable(const Theme& theme, std::function<int()> width,
                             InlineRules inlineRules)
    : theme_(theme), width_(std::move(width)), inlineRules_(std::move(inlineRules)) {}

void MarkdownTable::addRow(std::string_view row) {
  tableText_.append(row);
  tableEnds_.push_back(tableText_.size());
}

int MarkdownTable::widthNow() const { return width_ ? width_() : 0; }

namespace {

// Calls `each(at)` for every byte of `s` from `from` on that is one of
// "\", "`" and "|", in order; `each` returns where to go on from (past `at`),
// so it may pass over the byte after. A row is read a block at a time and
// each such byte taken from the block's mask, not found by a search apiece.
template <typename Each>
void eachCellMark(std::string_view s, size_t from, Each each) {
  size_t next = from;
#if LUMEDA_ASCII_SSE2
  using namespace Ascii::detail;
  auto marks = [&s](size_t at) {
    const Block v = load(s.data() + at);
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(equal(v, '\\'), equal(v, '`')), equal(v, '|'))));
  };
  auto take = [&](size_t at, unsigned m) {
    while (m != 0) {
      const size_t j = at + static_cast<size_t>(__builtin_ctz(m));
      m &= m - 1;
      if (j >= next) next = each(j);
    }
  };
  size_t block = from;
  while (block + 16 <= s.size()) {
    take(block, marks(block));
    block = std::max(block + 16, next);
  }
  // The rest: one block ending with the text, what was passed over masked off.
  if (block < s.size() && s.size() >= 16) {
    const size_t start = s.size() - 16;
    take(start, marks(start) & (~0u << (block - start)));
    return;
  }
  next = std::max(next, block);
#endif
  while (next < s.size()) {
    const char c = s[next];
    next = c == '\\' || c == '`' || c == '|' ? each(next) : next + 1;
  }
}

// Narrows [begin, end) of `s` past the bytes up to blank at both ends, as Text::trimmed.
void trimRange(std::string_view s, size_t& begin, size_t& end) {
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
}

// Whether the inline rules give `s` back as it is: no byte of it can begin a
// construct. `readable` bytes from s.data() on may be read (at least
// s.size()): a short text inside a larger one is then read as one block.
bool nothingToStyle(std::string_view s, [[maybe_unused]] size_t readable) {
  size_t i = 0;
#if LUMEDA_ASCII_SSE2
  using namespace Ascii::detail;
  auto marks = [&s](size_t at) {
    const Block v = load(s.data() + at);
    const Block m = _mm_or_si128(_mm_or_si128(_mm_or_si128(equal(v, '`'), equal(v, '*')),
                                              _mm_or_si128(equal(v, '_'), equal(v, '['))),
                                 equal(v, 'h'));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  };
  for (; i + 16 <= s.size(); i += 16)
    if (marks(i) != 0) return false;
  if (i < s.size() && i + 16 <= readable) return (marks(i) & ((1u << (s.size() - i)) - 1)) == 0;
#endif
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '`' || c == '*' || c == '_' || c == '[' || c == 'h') return false;
  }
  return true;
}

// Copies `n` bytes from `from` to `to` sixteen at a time: up to fifteen bytes
// more are read after `from + n` and written after `to + n`, where the caller
// has room for them. A cell or a bar of a few bytes then costs a store or two
// instead of a call.
inline void copyInSixteens(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; i += 16) std::memcpy(to + i, from + i, 16);
}

// The three corners and joints of a rule are three bytes each, as are its dashes.
constexpr size_t JOINT = std::string_view("┼").size();

}  // namespace

// The cells of one row, as ranges of it, each trimmed (trimming the range is
// trimming the cell: an escaped bar is no blank). An escaped bar is a bar of
// the cell; a bar inside a code span does not end it.
void MarkdownTable::splitCells(std::string_view row, size_t base, std::vector<CellSpan>& spans) {
  size_t rowBegin = 0, rowEnd = row.size();
  trimRange(row, rowBegin, rowEnd);
  const std::string_view trimmed = row.substr(rowBegin, rowEnd - rowBegin);
  const size_t offset = base + rowBegin;
  bool inCode = false;
  bool escaped = false;
  // A leading bar opens the row and makes no cell.
  size_t begin = trimmed.starts_with('|') ? 1 : 0;
  auto cell = [&](size_t end) {
    size_t b = begin;
    trimRange(trimmed, b, end);
    spans.push_back({offset + b, offset + end, escaped});
  };
  eachCellMark(trimmed, begin, [&](size_t i) {
    const char c = trimmed[i];
    if (c == '\\') {
      if (i + 1 < trimmed.size() && trimmed[i + 1] == '|') {
        escaped = true;
        return i + 2;
      }
    } else if (c == '`') {
      inCode = !inCode;
    } else if (!inCode) {
      cell(i);
      escaped = false;
      begin = i + 1;
    }
    return i + 1;
  });
  cell(trimmed.size());
  // A closing bar makes no cell either: what follows it is blank.
  if (trimmed.ends_with('|') && spans.back().begin == spans.back().end) spans.pop_back();
}

inline std::string_view MarkdownTable::cellText(const CellSpan& span, std::string& scratch) const {
  const std::string_view raw = tableText_.view().substr(span.begin, span.end - span.begin);
  if (!span.escaped) return raw;
  scratch.clear();
  size_t from = 0;
  for (size_t at; (at = raw.find("\\|", from)) != std::string_view::npos; from = at + 2) {
    scratch.append(raw, from, at - from);
    scratch += '|';
  }
  scratch.append(raw, from);
  return scratch;
}

void MarkdownTable::flushTo(std::string& out) {
  if (tableEnds_.empty()) return;
  // The rows are let go of on every path, also when rendering them fails;
  // a table that fails leaves nothing of it in `out`.
  const size_t before = out.size();
  withCleanUp(
      [&] {
        try {
          drawnTo(out);
        } catch (...) {
          out.resize(before);
          throw;
        }
      },
                     [this] {
                       tableText_.clear();
                       tableEnds_.clear();
                       spans_.clear();
                       spanRows_.clear();
                       grid_.text.clear();
                       grid_.cells.clear();
                       grid_.rows.clear();
                       // Kept for the next table, unless a large one grew them.
                       if (grid_.text.capacity() > KEPT_TABLE_BYTES ||
                           spans_.capacity() * sizeof(CellSpan) > KEPT_TABLE_BYTES ||
                           grid_.cells.capacity() * sizeof(Grid::Cell) > KEPT_TABLE_BYTES) {
                         spans_ = {};
                         spanRows_ = {};
                         grid_ = {};
                       }
                     });
}

void MarkdownTable::drawnTo(std::string& out) {
  const size_t rowCount = tableEnds_.size();
  auto rowStart = [this](size_t r) { return r == 0 ? 0 : tableEnds_[r - 1]; };
  auto row = [&](size_t r) {
    return tableText_.view().substr(rowStart(r), tableEnds_[r] - rowStart(r));
  };

  std::string scratch;
  bool drawn = false;
  std::vector<Align> aligns;
  if (rowCount >= 2) {
    splitCells(row(1), rowStart(1), spans_);
    drawn = !spans_.empty();
    for (const CellSpan& span : spans_) {
      const std::string_view cell = cellText(span, scratch);
      drawn = drawn && isAlignment(cell);
      aligns.push_back(alignmentOf(cell));
    }
    spans_.clear();
  }
  // The rows but the alignment row, split where they lie: a cell is copied
  // only once, by the inline rules writing it.
  if (drawn) {
    // Every row is padded to the widest one, so a few hundred kilobytes of
    // answer (one row of many cells, then many short rows) would be drawn as
    // gigabytes. Past MAX_DRAWN_CELLS the rows are shown as they came.
    size_t columns = aligns.size();
    spanRows_.reserve(rowCount);
    for (size_t r = 0; r < rowCount; ++r) {
      if (r == 1) continue;
      spanRows_.push_back(spans_.size());
      splitCells(row(r), rowStart(r), spans_);
      columns = std::max(columns, spans_.size() - spanRows_.back());
    }
    spanRows_.push_back(spans_.size());
    drawn = columns <= MAX_DRAWN_CELLS / (rowCount - 1);
  }
  if (!drawn) {
    for (size_t r = 0; r < rowCount; ++r) {
      inlineRules_(out, row(r));
      out += '\n';
    }
    return;
  }
  Grid& rendered = grid_;
  rendered.text.reserve(tableText_.size() + tableText_.size() / 4);
  rendered.cells.reserve(spans_.size());
  rendered.rows.reserve(rowCount - 1);
  for (size_t r = 0; r + 1 < spanRows_.size(); ++r) {
    const size_t first = rendered.cells.size();
    const size_t rowBegin = rendered.text.size();
    rendered.rows.push_back(first);
    for (size_t k = spanRows_[r]; k < spanRows_[r + 1]; ++k) {
      const size_t begin = rendered.text.size();
      const std::string_view cell = cellText(spans_[k], scratch);
      // A cell where no construct can begin (a name, a number) is itself.
      if (nothingToStyle(cell, spans_[k].escaped ? cell.size()
                                                 : tableText_.size() - spans_[k].begin))
        rendered.text += cell;
      else
        inlineRules_(rendered.text, cell);
      rendered.cells.push_back({begin, rendered.text.size(), 0});
    }
    // A row written as printable ASCII, the common case, is a column a byte:
    // one scan of the row tells, instead of measuring each cell.
    const std::string_view written = std::string_view(rendered.text).substr(rowBegin);
    const bool plain = Ascii::nonPrintable(written) == written.size();
    for (size_t k = first; k < rendered.cells.size(); ++k) {
      Grid::Cell& cell = rendered.cells[k];
      cell.length = plain ? cell.end - cell.begin
                          : visibleLength(std::string_view(rendered.text).substr(
                                cell.begin, cell.end - cell.begin));
    }
  }
  // Room to read each cell sixteen bytes at a time (see copyInSixteens).
  rendered.text.append(15, ' ');
  draw(out, rendered, std::move(aligns));
}

void MarkdownTable::draw(std::string& out, const Grid& rows, std::vector<Align> aligns) {
  size_t columns = aligns.size();
  for (size_t r = 0; r < rows.rowCount(); ++r) columns = std::max(columns, rows.width(r));
  aligns.resize(columns, Align::LEFT);

  std::vector<size_t> widths(columns, 1);
  for (size_t r = 0; r < rows.rowCount(); ++r)
    for (size_t c = 0; c < rows.width(r); ++c) widths[c] = std::max(widths[c], rows.at(r, c).length);

  long available = static_cast<long>(widthNow()) - 3 * static_cast<long>(columns) - 2;
  size_t budget = std::max<long>(3 * static_cast<long>(columns), available);
  size_t natural = 0;
  for (size_t width : widths) natural += width;
  shrink(widths, budget);
  // Shrinking only narrows: when the sum is the same, every cell fits.
  size_t drawnSum = 0;
  for (size_t width : widths) drawnSum += width;
  const bool allFit = drawnSum == natural;

  // The frame's colour, asked once for the table.
  const bool coloured = theme_.depth() != ColourDepth::NONE;
  const std::string on = coloured ? theme_.fg("muted") : std::string();
  const std::string_view off = coloured ? Theme::RESET : std::string_view();
  const std::string_view boldOn = coloured ? Theme::BOLD : std::string_view();
  const std::string_view boldOff = coloured ? Theme::NOT_BOLD : std::string_view();
  std::string bar = on;
  bar += "│";
  bar += off;
  // The bar and the header's styling with room to be read sixteen bytes at a time.
  const size_t barSize = bar.size();
  bar.append(15, ' ');
  std::string bold(boldOn);
  bold += boldOff;
  bold.append(15, ' ');
  static constexpr char BLANKS[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

  // Room for the whole table at once, but for wrapped cells: three rules of
  // dashes of three bytes each, and each row's cells, padding and bars.
  size_t inner = 0;
  for (size_t width : widths) inner += width + 2;
  // Fifteen more for what a copy in sixteens writes past its end.
  const size_t rowRoom =
      inner + (columns + 1) * barSize + columns * (boldOn.size() + boldOff.size()) + 1 + 15;
  // The table is laid down through a pointer into room made ahead of it,
  // in the string's capacity reserved for the whole table at once; only a
  // row with a wrapped cell is appended the usual way.
  const size_t topSize = on.size() + JOINT * (inner + columns + 1) + off.size() + 1;
  const size_t topAt = out.size();
  out.reserve(topAt + 3 * topSize + rows.text.size() + rows.rowCount() * rowRoom);
  char* p = out.data() + topAt;
  // Room for `need` more bytes at `p`, made a piece at a time: a large block
  // of blanks made at once costs more than the few rows it saves calls for.
  auto room = [&](size_t need) {
    const size_t at = static_cast<size_t>(p - out.data());
    if (out.size() - at < need) {
      out.resize(at + std::max<size_t>(need, 1024));
      p = out.data() + at;
    }
  };
  // Pieces of a few bytes, most of them: copied in sixteens, not by a call.
  auto put = [&p](const char* from, size_t n) {
    copyInSixteens(p, from, n);
    p += n;
  };
  auto blanks = [&p](size_t n) {
    for (size_t i = 0; i < n; i += 16) std::memcpy(p + i, BLANKS, 16);
    p += n;
  };
  // The top rule: the dashes of each column copied from the ready run.
  auto dashes = [&](size_t count) {
    while (count > 0) {
      const size_t n = std::min(count, DASH_RUN);
      put(dashRun().data(), n * JOINT);
      count -= n;
    }
  };
  // Pieces of a known size, once a table.
  auto putExact = [&p](std::string_view s) {
    if (s.empty()) return;
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  room(topSize + 15);
  putExact(on);
  putExact("┌");
  for (size_t c = 0; c < columns; ++c) {
    dashes(widths[c] + 2);
    putExact(c + 1 < columns ? "┬" : "┐");
  }
  putExact(off);
  *p++ = '\n';
  // The other rules are the top one with other corners and joints.
  auto ruleLikeTop = [&](std::string_view left, std::string_view mid, std::string_view right) {
    room(topSize + 15);
    std::memcpy(p, out.data() + topAt, topSize);
    char* joint = p + on.size();
    std::memcpy(joint, left.data(), JOINT);
    for (size_t c = 0; c < columns; ++c) {
      joint += JOINT * (widths[c] + 3);
      std::memcpy(joint, (c + 1 < columns ? mid : right).data(), JOINT);
    }
    p += topSize;
  };
  for (size_t r = 0; r < rows.rowCount(); ++r) {
    const size_t cellCount = rows.width(r);
    bool fits = true;
    for (size_t c = 0; c < cellCount && fits && !allFit; ++c) fits = rows.at(r, c).length <= widths[c];
    const std::string_view before = r == 0 ? boldOn : std::string_view();
    const std::string_view after = r == 0 ? boldOff : std::string_view();
    if (fits) {
      // The common row: one line, each cell padded in place.
      room(rowRoom + (cellCount == 0 ? 0 : rows.at(r, cellCount - 1).end - rows.at(r, 0).begin));
      put(bar.data(), barSize);
      for (size_t c = 0; c < columns; ++c) {
        const size_t length = c < cellCount ? rows.at(r, c).length : 0;
        const size_t gap = widths[c] > length ? widths[c] - length : 0;
        const size_t lead = aligns[c] == Align::RIGHT    ? gap
                            : aligns[c] == Align::CENTRE ? gap / 2
                                                         : 0;
        *p++ = ' ';
        put(bold.data(), before.size());
        blanks(lead);
        if (c < cellCount) put(rows.text.data() + rows.at(r, c).begin, rows.at(r, c).end - rows.at(r, c).begin);
        blanks(gap - lead);
        put(bold.data() + before.size(), after.size());
        *p++ = ' ';
        put(bar.data(), barSize);
      }
      *p++ = '\n';
    } else {
      // Written behind what is laid down so far, then room is made again for
      // the rows still to come.
      const size_t at = static_cast<size_t>(p - out.data());
      out.resize(at);
      std::vector<std::vector<std::string>> lines(columns);
      size_t tallest = 1;
      for (size_t c = 0; c < columns; ++c) {
        lines[c] = cellLines(c < cellCount ? rows.cell(r, c) : std::string_view(), widths[c]);
        tallest = std::max(tallest, lines[c].size());
      }
      for (size_t k = 0; k < tallest; ++k) {
        out.append(bar, 0, barSize);
        for (size_t c = 0; c < columns; ++c) {
          out += ' ';
          out += before;
          out += pad(k < lines[c].size() ? std::string_view(lines[c][k]) : std::string_view(),
                     widths[c], aligns[c]);
          out += after;
          out += ' ';
          out.append(bar, 0, barSize);
        }
        out += '\n';
      }
      p = out.data() + out.size();
    }
    if (r == 0 && rows.rowCount() > 1) ruleLikeTop("├", "┼", "┤");
  }
  ruleLikeTop("└", "┴", "┘");
  out.resize(static_cast<size_t>(p - out.data()));
}

}  // namespace lumeda
