// The screen layout: start, foot, the cursor query (with keys typed during
// it), pulling the screen down, and giving it back after a picker.

#include <gtest/gtest.h>

#include <csignal>

#include "session/Interactive.h"
#include "tty/TtyInput.h"
#include "SessionFixture.h"
#include "base/Ansi.h"

namespace lumeda {
namespace {

const std::string ESC = "\x1b";

using LayoutTest = test::SessionFixture;

TEST_F(LayoutTest, EdgeCases) {
  struct Row {
    const char* name;
    int32_t rows, columns;
    std::function<void(Interactive&, FakeTerminal&)> act;
    std::string written;
  };
  auto status = [this] {
    session->screen()->openStatus();
  };
  const std::vector<Row> table = {
      {"takeScreen, 40 rows", 40, 100, [](Interactive& s, FakeTerminal&) { s.takeScreen(); },
       ESC + "[40;1H" + std::string(40, '\n') + ESC + "[H"},
      {"toFoot, 40 rows", 40, 100, [](Interactive& s, FakeTerminal&) { s.toFoot(); },
       ESC + "[35;1H"},
      {"toFoot, 3 rows", 3, 100, [](Interactive& s, FakeTerminal&) { s.toFoot(); }, ESC + "[1;1H"},
      {"unknown size", 0, 0,
       [](Interactive& s, FakeTerminal&) {
         s.takeScreen();
         s.toFoot();
         s.alignToFoot();
       },
       ""},
      {"alignToFoot from row 30", 40, 100,
       [&](Interactive& s, FakeTerminal& t) {
         status();
         t.press(ESC + "[30;1R", 5);
         s.alignToFoot();
       },
       ESC + "[6n" + ESC + "[5B"},
      {"alignToFoot from row 36", 40, 100,
       [&](Interactive& s, FakeTerminal& t) {
         status();
         t.press(ESC + "[36;1R", 5);
         s.alignToFoot();
       },
       ESC + "[6n"},
      {"alignToFoot from row 38", 40, 100,
       [&](Interactive& s, FakeTerminal& t) {
         status();
         t.press(ESC + "[38;1R", 5);
         s.alignToFoot();
       },
       ESC + "[6n"},
      {"alignToFoot without status lines", 40, 100,
       [](Interactive& s, FakeTerminal&) { s.alignToFoot(); }, ""},
      {"pullDown 0 and -3", 40, 100,
       [](Interactive& s, FakeTerminal&) {
         s.pullDown(0);
         s.pullDown(-3);
       },
       ""},
      {"giveBack 10 rows from row 30", 40, 100,
       [](Interactive& s, FakeTerminal&) { s.giveBack(10, 30); }, ""},
      {"giveBack 10 rows from row 20", 40, 100,
       [](Interactive& s, FakeTerminal&) { s.giveBack(10, 20); }, ""},
      {"giveBack 10 rows from nowhere known", 40, 100,
       [](Interactive& s, FakeTerminal&) { s.giveBack(10, std::nullopt); }, ""},
      {"giveBack on an unknown size", 0, 0,
       [](Interactive& s, FakeTerminal&) { s.giveBack(10, 30); }, ""},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    SetUp();
    terminal->setSize(row.rows, row.columns);
    terminal->take();
    row.act(*session, *terminal);
    EXPECT_EQ(terminal->take(), row.written);
    session->screen()->closeStatus();
  }
}

// The size is read once and again at each change of the window's size.
TEST_F(LayoutTest, WidthFallsBackTo100) {
  terminal->setSize(30, 0);
  EXPECT_EQ(session->width(), 100);
  terminal->setSize(30, 57);
  EXPECT_EQ(session->width(), 100);
  session->signalled(SIGWINCH);
  EXPECT_EQ(session->width(), 57);
  terminal->setSize(30, 0);
  session->signalled(SIGWINCH);
  EXPECT_EQ(session->width(), 100);
}

TEST_F(LayoutTest, NoAnswerWithin800MillisecondsGivesNone) {
  const int64_t start = terminal->now();
  EXPECT_EQ(session->cursorRow(), std::nullopt);
  EXPECT_GE(terminal->now() - start, 800);
  EXPECT_LT(terminal->now() - start, 900);
  EXPECT_FALSE(terminal->isRaw());  // the attributes came back
}

// Keys typed while the terminal is asked go to the next reader in order.
TEST_F(LayoutTest, KeysTypedDuringTheQueryAreKept) {
  terminal->press("ab" + ESC + "[12;5R" + "c", 10);
  EXPECT_EQ(session->cursorRow(), 12);
  TtyInput& keys = terminal->keys();
  EXPECT_EQ(keys.read(0), 'a');
  EXPECT_EQ(keys.read(0), 'b');
  EXPECT_EQ(keys.read(0), 'c');
  EXPECT_EQ(keys.read(0), TtyInput::EXPIRED);
}

TEST_F(LayoutTest, ATypedRBeforeTheReportIsAKey) {
  terminal->press("R", 10);
  terminal->press(ESC + "[7;3R", 30);
  EXPECT_EQ(session->cursorRow(), 7);
  EXPECT_EQ(terminal->keys().read(0), 'R');
  EXPECT_EQ(terminal->keys().read(0), TtyInput::EXPIRED);
}

TEST_F(LayoutTest, AReportTooLateIsDroppedNotTyped) {
  terminal->press(ESC + "[12;5R", 900);
  terminal->press("x", 950);
  EXPECT_EQ(session->cursorRow(), std::nullopt);
  TtyInput& keys = terminal->keys();
  EXPECT_EQ(keys.read(500), 'x');
  // Only one report was owed: the next one is read as keys again.
  terminal->press(ESC + "[1;1R");
  EXPECT_EQ(keys.read(0), 27);
}

TEST_F(LayoutTest, AReportTooBigForANumberGivesNone) {
  terminal->press(ESC + "[99999999999;5R", 10);
  EXPECT_EQ(session->cursorRow(), std::nullopt);
}

TEST_F(LayoutTest, RowsUnderThePrompt) {
  // "/" typed at the prompt, on a terminal too narrow for the list's rows.
  struct Typing : test::FakeReader {
    using FakeReader::FakeReader;
    std::optional<Edited> edited() const override { return Edited{"/", 1}; }
  };
  terminal = std::make_shared<FakeTerminal>(30, 24);
  make(Config{});
  session->setReader(std::make_shared<Typing>(terminal));
  // Before the main conversation exists: none, even while "/" is typed.
  EXPECT_TRUE(session->underPrompt().empty());
  conversation();
  auto rows = session->underPrompt();
  ASSERT_GT(rows.size(), 2u);
  EXPECT_NE(rows[0].find("/"), std::string::npos) << rows[0];
  for (const std::string& row : rows) {
    SCOPED_TRACE(row);
    // Cut one short of the width, the cut marked and the colours ended.
    EXPECT_LE(Ansi::visibleLength(row), 23u);
  }
  EXPECT_NE(rows[0].find("…" + ESC + "[0m"), std::string::npos);
  region(false);  // a dumb terminal draws no rows
  EXPECT_TRUE(session->underPrompt().empty());
}

}  // namespace
}  // namespace lumeda
