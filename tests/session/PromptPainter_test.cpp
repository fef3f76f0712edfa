#include "session/PromptPainter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeda {
namespace {

const std::string K = "\x1b[K";
const std::string CLEAR = "\x1b[2K";

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The session's framed prompt with colours off at `width` columns.
std::string framed(int width) { return repeat("─", width - 1) + "\n› "; }

PromptFrame frame(std::string text, int width = 40, std::vector<std::string> under = {}) {
  PromptFrame f;
  f.prompt = framed(width);
  f.cursor = text.size();
  f.text = std::move(text);
  f.width = width;
  f.under = std::move(under);
  return f;
}

std::vector<std::string> listRows(int n) {
  std::vector<std::string> rows;
  for (int i = 0; i < n; ++i) rows.push_back("  /row" + std::to_string(i));
  return rows;
}

TEST(PromptPainter, FirstFrameDrawsTheFramedPromptAndText) {
  PromptPainter painter;
  EXPECT_EQ(painter.paint(frame("hi")), "\r" + repeat("─", 39) + K + "\r\n› hi" + K);
  EXPECT_EQ(painter.rowsShown(), 2);
}

TEST(PromptPainter, AKeyAtTheEndRewritesOnlyTheTail) {
  PromptPainter painter;
  painter.paint(frame("hi"));
  EXPECT_EQ(painter.paint(frame("hi!")), "!" + K);
  // The same frame again costs nothing.
  EXPECT_EQ(painter.paint(frame("hi!")), "");
}

TEST(PromptPainter, AKeyInsideTheTextRewritesFromItsColumn) {
  PromptPainter painter;
  PromptFrame before = frame("hllo");
  painter.paint(before);
  PromptFrame after = frame("hello");
  after.cursor = 2;  // after the inserted "e"
  // From column 3 ("› h"): the rest of the row, then the cursor back to column 4.
  EXPECT_EQ(painter.paint(after), "\r\x1b[3Cello" + K + "\r\x1b[4C");
}

TEST(PromptPainter, ContinuationRowsStartWithTwoBlanks) {
  PromptPainter painter;
  painter.paint(frame("abc\\"));
  // The new row is made with a line feed, so a frame at the foot scrolls up.
  EXPECT_EQ(painter.paint(frame("abc\\\nd")), "\n\r  d" + K);
  EXPECT_EQ(PromptPainter::layout(frame("a\nb\nc")).rows,
            (std::vector<std::string>{repeat("─", 39), "› a", "  b", "  c"}));
}

TEST(PromptPainter, AWideCharacterAtTheEdgeWrapsWhole) {
  PromptFrame f = frame("abcdefg界x", 10);
  auto layout = PromptPainter::layout(f);
  // "› abcdefg" takes 9 columns; the wide character needs 2.
  EXPECT_EQ(layout.rows, (std::vector<std::string>{repeat("─", 9), "› abcdefg", "界x"}));
  EXPECT_EQ(layout.cursorRow, 2);
  EXPECT_EQ(layout.cursorColumn, 3);
}

TEST(PromptPainter, LayoutTable) {
  struct Case {
    std::string name;
    std::string text;
    size_t cursor;
    int width;
    std::vector<std::string> rows;  // without the rule row
    int row;
    int column;
  };
  const std::vector<Case> cases = {
      {"empty", "", 0, 10, {"› "}, 1, 2},
      {"a full row puts the cursor on the next", "abcdefgh", 8, 10, {"› abcdefgh", ""}, 2, 0},
      {"cursor inside", "abcdefgh", 3, 10, {"› abcdefgh"}, 1, 5},
      {"wrapped text", "abcdefghij", 10, 10, {"› abcdefgh", "ij"}, 2, 2},
      {"control characters shown as stand-ins", "a\x1b[2Jb", 6, 20, {"› a␛[2Jb"}, 1, 8},
      {"a tab up to the next stop", "a\tb", 3, 20, {"› a     b"}, 1, 9},
      {"a combining mark stays with its letter", "e\xcc\x81x", 4, 10, {"› e\xcc\x81x"}, 1, 4},
      {"cursor before a line break", "ab\ncd", 2, 10, {"› ab", "  cd"}, 1, 4},
      {"invalid bytes", "a\xff", 2, 10, {"› a\xef\xbf\xbd"}, 1, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PromptFrame f = frame(c.text, c.width);
    f.cursor = c.cursor;
    auto layout = PromptPainter::layout(f);
    std::vector<std::string> rows(layout.rows.begin() + 1, layout.rows.end());
    EXPECT_EQ(rows, c.rows);
    EXPECT_EQ(layout.cursorRow, c.row);
    EXPECT_EQ(layout.cursorColumn, c.column);
  }
}

TEST(PromptPainter, RowsUnderTheTextComeAndGo) {
  PromptPainter painter;
  painter.paint(frame("/", 40, listRows(9)));
  EXPECT_EQ(painter.underShown(), 9);
  EXPECT_EQ(painter.rowsShown(), 11);
  // Nine rows become three: rows 3 to 5 change, the six below are erased
  // one by one (the status area lies below them), the cursor goes back up.
  std::vector<std::string> three = {"a", "b", "c"};
  std::string out = painter.paint(frame("/h", 40, three));
  std::string want = "h" + K + "\n\ra" + K + "\n\rb" + K + "\n\rc" + K;
  for (int i = 0; i < 6; ++i) want += "\n\r" + CLEAR;
  want += "\x1b[9A\r\x1b[4C";
  EXPECT_EQ(out, want);
  EXPECT_EQ(painter.underShown(), 3);
  EXPECT_EQ(out.find("\x1b[J"), std::string::npos);
}

TEST(PromptPainter, ATallFrameDropsTheRowsUnderFirstAndKeepsTheCursorRow) {
  PromptFrame f = frame("abc", 40, listRows(9));
  f.room = 5;
  auto layout = PromptPainter::layout(f);
  EXPECT_EQ(layout.rows.size(), 5u);
  EXPECT_EQ(layout.under, 3);

  // A text of 12 rows in a room of 5: the rows up to the cursor's.
  std::string text;
  for (int i = 0; i < 12; ++i) text += (i ? "\n" : "") + std::string("line") + std::to_string(i);
  PromptFrame tall = frame(text, 40, listRows(2));
  tall.room = 5;
  tall.cursor = text.find("line7");
  layout = PromptPainter::layout(tall);
  ASSERT_EQ(layout.rows.size(), 5u);
  EXPECT_EQ(layout.rows.back(), "  line7");
  EXPECT_EQ(layout.cursorRow, 4);
  EXPECT_EQ(layout.under, 0);
}

TEST(PromptPainter, ColoursBeforeTheChangeAreWrittenAgain) {
  PromptPainter painter;
  PromptFrame f = frame("hi");
  f.prompt = "\x1b[1m─\x1b[0m\n\x1b[36m› \x1b[0m";
  painter.paint(f);
  PromptFrame g = f;
  g.text = "ho";
  g.cursor = 2;
  EXPECT_EQ(painter.paint(g), "\r\x1b[3C\x1b[36m\x1b[0mo" + K);
}

TEST(PromptPainter, EraseAndLeave) {
  PromptPainter painter;
  painter.paint(frame("abc", 40, {"  /one", "  /two"}));
  // From the cursor (row 1) down to the last row, then erased going up.
  EXPECT_EQ(painter.erase(),
            "\n\n\r" + CLEAR + "\x1b[1A" + CLEAR + "\x1b[1A" + CLEAR + "\x1b[1A" + CLEAR);
  EXPECT_FALSE(painter.drawn());
  EXPECT_EQ(painter.erase(), "");

  painter.paint(frame("abc"));
  EXPECT_EQ(painter.leave(), "\r\n");
  EXPECT_FALSE(painter.drawn());
  // After leaving, the next frame is drawn whole.
  EXPECT_EQ(painter.paint(frame("x")).substr(0, 1), "\r");
}

TEST(PromptPainter, ANewWidthDrawsWhole) {
  PromptPainter painter;
  painter.paint(frame("hi", 40));
  std::string out = painter.paint(frame("hi", 30));
  EXPECT_EQ(out, "\r" + repeat("─", 29) + K + "\r\n› hi" + K);
}

TEST(PromptPainter, FreshLine) {
  EXPECT_EQ(PromptPainter::freshLine(5), "     \r" + K);
}

}  // namespace
}  // namespace lumeda
