#pragma once
// The pipe tables of an answer: rows gathered as they come, then drawn in a
// box when the table ends, the columns aligned as its alignment row says
// and narrowed to the width, cells wrapped where they do not fit. A table
// without a valid alignment row, or of more cells than MAX_DRAWN_CELLS, is
// given back as its rows came. The cells' own markdown is written by the
// inline rules the renderer hands in.
//
// Not thread-safe: it belongs to one renderer.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "render/TextBuffer.h"
#include "render/Theme.h"

namespace lumeda {

class MarkdownTable {
 public:
  enum class Align { LEFT, CENTRE, RIGHT };
  // The most cells (rows times columns) a table is drawn with; a larger one
  // is shown as its raw rows.
  static constexpr size_t MAX_DRAWN_CELLS = 1'000'000;
  // Appends the inline rules' rendering of a text (a cell, or a row shown as
  // it came) to `out`.
  using InlineRules = std::function<void(std::string& out, std::string_view text)>;

  // The theme outlives the table; `width` is asked each time a table is drawn.
  MarkdownTable(const Theme& theme, std::function<int()> width, InlineRules inlineRules);

  bool empty() const { return tableEnds_.empty(); }
  // One more row, already made safe to paint.
  void addRow(std::string_view row);
  // The waiting table, drawn (or its rows as they came), appended to `out`.
  // The rows are let go of on every path; a table that fails leaves nothing
  // of it in `out`.
  void flushTo(std::string& out);

 private:
  // A cell of a row as it came: a range of tableText_, its bars and blanks
  // around it included. `escaped` when it holds an escaped bar ("\\|"), the
  // one case where the cell's text is not the range itself.
  struct CellSpan {
    size_t begin;
    size_t end;
    bool escaped;
  };
  // A table's cells as drawn, side by side in one text: each cell a range of
  // it with its visible length, each row a run of cells. A table of many
  // cells costs a few growing buffers, not a string per cell.
  struct Grid {
    struct Cell {
      size_t begin;
      size_t end;
      size_t length;
    };
    std::string text;
    std::vector<Cell> cells;
    // Where each row's cells start in `cells`.
    std::vector<size_t> rows;

    size_t rowCount() const { return rows.size(); }
    size_t width(size_t r) const {
      return (r + 1 < rows.size() ? rows[r + 1] : cells.size()) - rows[r];
    }
    const Cell& at(size_t r, size_t c) const { return cells[rows[r] + c]; }
    std::string_view cell(size_t r, size_t c) const {
      const Cell& range = at(r, c);
      return std::string_view(text).substr(range.begin, range.end - range.begin);
    }
  };

  // The cells of one row (which starts at `base` in tableText_), appended to `spans`.
  static void splitCells(std::string_view row, size_t base, std::vector<CellSpan>& spans);
  // A cell's text: the range itself, or made in `scratch` with its bars unescaped.
  std::string_view cellText(const CellSpan& span, std::string& scratch) const;
  void drawnTo(std::string& out);
  void draw(std::string& out, const Grid& rows, std::vector<Align> aligns);
  int widthNow() const;

  const Theme& theme_;
  std::function<int()> width_;
  InlineRules inlineRules_;
  // The rows of the table being read, as they came, one after another.
  TextBuffer tableText_;
  std::vector<size_t> tableEnds_;
  // The table's cells and its drawn grid, kept from one table to the next so
  // that a run of small tables makes no allocations for each.
  std::vector<CellSpan> spans_;
  std::vector<size_t> spanRows_;
  Grid grid_;
  // Past this, a grid grown by a large table is let go of once it is drawn.
  static constexpr size_t KEPT_TABLE_BYTES = 64 * 1024;
};

}  // namespace lumeda
