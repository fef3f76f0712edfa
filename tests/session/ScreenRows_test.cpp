// The rows under the conversation come and go without touching it: what
// the prompt, its list and the live region drew and took away leaves the
// conversation, on screen and in the scrollback, exactly as it was printed,
// and the next lines fill the rows they gave up instead of scrolling blank
// rows away.

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <string>
#include <vector>

#include "render/LiveRegion.h"
#include "render/Theme.h"
#include "session/ShellLineReader.h"
#include "support/ScreenTerminal.h"
#include "support/TestSupport.h"
#include "tty/Escapes.h"
#include "tty/FakeTerminal.h"
#include "tty/Screen.h"

namespace lumeda {
namespace {

using Rows = std::vector<std::string>;

constexpr int32_t HEIGHT = 14;
constexpr int32_t WIDTH = 40;
// Rows 11 to 14 are kept for a status area, as the session keeps them.
constexpr int32_t FOOT = HEIGHT - 4;

// Every row from the first line printed to the last non-blank one: the
// conversation as a person scrolls back through it.
Rows conversation(const test::ScreenTerminal& screen) {
  Rows all = screen.all();
  while (!all.empty() && all.back().empty()) all.pop_back();
  size_t first = 0;
  while (first < all.size() && all[first].empty()) ++first;
  return Rows(all.begin() + static_cast<std::ptrdiff_t>(first), all.end());
}

Rows numbered(const std::string& stem, int from, int to) {
  Rows out;
  for (int i = from; i <= to; ++i) out.push_back(stem + std::to_string(i));
  return out;
}

struct ScreenRowsTest : ::testing::Test {
  ScreenRowsTest() {
    std::setlocale(LC_CTYPE, "C.UTF-8");
    feed(Esc::margins(1, FOOT));
  }

  void feed(const std::string& bytes) { shown.feed(bytes); }
  void pump() { feed(terminal->take()); }

  test::TempDir dir;
  std::shared_ptr<FakeTerminal> terminal = std::make_shared<FakeTerminal>(HEIGHT, WIDTH);
  std::shared_ptr<Screen> screen = std::make_shared<Screen>(terminal);
  test::ScreenTerminal shown{HEIGHT, WIDTH};
};

// The prompt's rows under the conversation: a list that opens and closes, a
// draft of three rows, lines printed while free rows wait above the prompt;
// each way out of the read leaves the conversation whole and gapless.
TEST_F(ScreenRowsTest, ThePromptAndItsListLeaveTheConversationAsPrinted) {
  struct Case {
    const char* name;
    std::string keys;  // typed at the prompt; "p" prints a line above it
    Rows under;        // the rows under the prompt while the line starts with "/"
  };
  const Case cases[] = {
      {"a list of six rows closed by Backspace", "/\x7fp\x03", numbered("list ", 1, 6)},
      {"a list of twelve rows, more than the screen holds", "/\x7fpp\x03",
       numbered("list ", 1, 12)},
      {"a draft of three rows dropped", "one\x1b\rtwo\x1b\rthree\x03", {}},
      {"a list closed, lines printed, then a taller list", "/\x7fppp/\x7f\x03",
       numbered("list ", 1, 4)},
      {"a list open while a line is printed", "/p\x7f\x03", numbered("list ", 1, 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    terminal = std::make_shared<FakeTerminal>(HEIGHT, WIDTH);
    screen = std::make_shared<Screen>(terminal);
    shown = test::ScreenTerminal(HEIGHT, WIDTH);
    feed(Esc::margins(1, FOOT));
    ShellLineReader::Options commands;
    commands.commands = true;
    ShellLineReader* current = nullptr;
    auto reader = std::make_unique<ShellLineReader>(
        terminal, screen, nullptr,
        [&]() -> Rows {
          return current && current->text().starts_with("/") ? c.under : Rows{};
        },
        nullptr, dir / "history");
    current = reader.get();
    int printed = 0;
    Rows expected = numbered("said ", 1, 5);
    reader->addWidget("test-print", [&](int, int) {
      reader->printAbove("more " + std::to_string(++printed));
    });
    reader->addWidget("test-newline", [&](int, int) { reader->insert("\n"); });
    const auto p = reader->binding("p");
    const auto altEnter = reader->binding("\x1b\r");
    reader->bind("p", "test-print");
    reader->bind("\x1b\r", "test-newline");

    for (const std::string& line : expected) reader->printAbove(line);
    // The prompt goes down to the foot over blank rows, which stay free, as
    // the session puts it there: the lines end on row 5, the prompt starts
    // on the row above the foot.
    const int32_t gap = FOOT - 1 - 6;
    feed(terminal->take() + Esc::down(gap));
    screen->free(gap);
    terminal->press(c.keys);
    const ShellLineReader::Read read = reader->readLine("───\n› ", std::nullopt, commands);
    reader->bind("p", p);
    reader->bind("\x1b\r", altEnter);
    EXPECT_EQ(read.kind, ShellLineReader::Read::Kind::INTERRUPTED);
    reader->printAbove("last");
    pump();

    for (int i = 1; i <= printed; ++i) expected.push_back("more " + std::to_string(i));
    expected.push_back("last");
    EXPECT_EQ(conversation(shown), expected);
    EXPECT_EQ(screen->freed(), 0) << "the last line went right under the others";
  }
}

// The live region at the foot: it grows, shrinks, has lines printed above
// it and ends; the conversation reads as printed and the next line follows
// it at once.
TEST_F(ScreenRowsTest, TheLiveRegionLeavesTheConversationAsPrinted) {
  struct Case {
    const char* name;
    std::vector<int> heights;  // rows under the region's phase row, in turn
  };
  const Case cases[] = {
      {"shrinking", {5, 3, 0}},
      {"growing into the rows it gave up", {4, 0, 2, 6, 1}},
      {"up and down", {1, 5, 2, 7, 0}},
  };
  const Theme plain({}, ColourDepth::NONE);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    shown = test::ScreenTerminal(HEIGHT, WIDTH);
    feed(Esc::margins(1, FOOT));
    screen = std::make_shared<Screen>();
    int extra = 0;
    LiveRegion region([this](const std::string& bytes) { feed(bytes); }, [] { return WIDTH; },
                      true, plain, false);
    region.setScreen(screen);
    region.setAnchored(true);
    Rows expected = numbered("said ", 1, 12);
    for (const std::string& line : expected) feed(line + "\r\n");
    region.phase("work", "Working");
    region.start(true, [&] { return numbered("under ", 1, extra); });
    int n = 0;
    for (int height : c.heights) {
      extra = height;
      region.redraw();
      const std::string line = "answer " + std::to_string(++n);
      region.line(line);
      expected.push_back(line);
    }
    region.stop();
    int32_t lifted = 0;
    feed(screen->lift(lifted) + "after\r\n");
    expected.push_back("after");
    EXPECT_EQ(conversation(shown), expected);
  }
}

// The owner's rules for the parts under the conversation, in the test
// terminal: rows shown, replaced (taller, shorter, in place), stacked and
// removed leave the conversation as printed and the status area as drawn,
// and once every part is gone, the screen exactly as it was.
TEST_F(ScreenRowsTest, PartsComeAndGoLeavingTheScreenAsItWas) {
  using Part = Screen::Part;
  struct Step {
    Part part;
    int rows;  // -1 removes the part
    bool inPlace = false;
  };
  struct Case {
    const char* name;
    int said;  // lines of conversation before the parts come
    std::vector<Step> steps;
  };
  const Part A = Part::PROMPT, B = Part::CHOICES;
  const Case cases[] = {
      {"three rows shown and removed", 3, {{A, 3}, {A, -1}}},
      {"replaced by more rows", 3, {{A, 2}, {A, 4}, {A, -1}}},
      {"replaced by fewer rows", 3, {{A, 4}, {A, 1}, {A, -1}}},
      {"replaced in place, more then fewer", 3, {{A, 2, true}, {A, 5, true}, {A, 1, true}, {A, -1}}},
      {"two stacked, the upper one replaced", 2,
       {{A, 2}, {B, 2}, {A, 3}, {A, 1}, {A, 2, true}, {B, -1}, {A, -1}}},
      {"two stacked, the upper one removed first", 2, {{A, 2}, {B, 3}, {A, -1}, {B, 1}, {B, -1}}},
      {"the lower one replaced under the upper", 2, {{A, 1}, {B, 1}, {B, 4}, {B, 2, true}, {A, -1}, {B, -1}}},
      {"a part that held none", 3, {{A, 0}, {B, 2}, {A, 2}, {A, -1}, {B, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    terminal = std::make_shared<FakeTerminal>(HEIGHT, WIDTH);
    screen = std::make_shared<Screen>(terminal);
    shown = test::ScreenTerminal(HEIGHT, WIDTH);
    ASSERT_TRUE(screen->openStatus());
    const Rows status = {"rule", "status", "", "keys"};
    screen->showStatus(status);
    pump();
    const Rows said = numbered("said ", 1, c.said);
    for (const std::string& line : said) feed(line + "\r\n");
    const Rows before = shown.all();
    const int32_t row = shown.cursorRow();

    // What each part shows, in the order the parts came.
    std::vector<std::pair<Part, Rows>> stack;
    int step = 0;
    for (const Step& s : c.steps) {
      SCOPED_TRACE("step " + std::to_string(++step));
      std::string out;
      auto at = std::find_if(stack.begin(), stack.end(), [&](const auto& p) { return p.first == s.part; });
      if (s.rows < 0) {
        screen->remove(s.part, out);
        if (at != stack.end()) stack.erase(at);
      } else {
        const Rows rows = numbered(std::string(s.part == A ? "a" : "b") + std::to_string(step) + " ", 1, s.rows);
        if (s.inPlace) {
          screen->overwrite(s.part, rows, out);
        } else {
          screen->show(s.part, rows, out);
        }
        if (at == stack.end()) {
          stack.emplace_back(s.part, rows);
        } else {
          at->second = rows;
        }
      }
      feed(out);
      Rows want = said;
      int32_t held = 0;
      for (const auto& [part, rows] : stack) {
        want.insert(want.end(), rows.begin(), rows.end());
        held += static_cast<int32_t>(rows.size());
        EXPECT_EQ(screen->held(part), static_cast<int32_t>(rows.size()));
      }
      EXPECT_EQ(screen->heldAll(), held);
      Rows visible = shown.rows();
      EXPECT_EQ(Rows(visible.end() - 4, visible.end()), status) << "the status area stays";
      visible.resize(visible.size() - 4);
      while (!visible.empty() && visible.back().empty()) visible.pop_back();
      EXPECT_EQ(visible, want);
    }
    EXPECT_EQ(shown.all(), before);
    EXPECT_EQ(shown.cursorRow(), row);
    EXPECT_EQ(shown.cursorColumn(), 0);
  }
}

// A part kept at the foot that shrinks is drawn lower: its last row stays
// above the status area and the rows it gave up are free for the next lines.
TEST_F(ScreenRowsTest, AnAnchoredPartThatShrinksStaysAtTheFoot) {
  screen->anchor(Screen::Part::LIVE, true);
  for (const std::string& line : numbered("said ", 1, 2)) feed(line + "\r\n");
  feed(Esc::down(3));
  std::string out;
  screen->show(Screen::Part::LIVE, numbered("live ", 1, 5), out);
  feed(out);
  const int32_t foot = shown.cursorRow();
  out.clear();
  screen->show(Screen::Part::LIVE, numbered("live ", 1, 2), out);
  feed(out);
  EXPECT_EQ(shown.cursorRow(), foot);
  EXPECT_EQ(screen->freed(), 3);
  out.clear();
  screen->show(Screen::Part::LIVE, numbered("live ", 1, 4), out);
  feed(out);
  EXPECT_EQ(shown.cursorRow(), foot) << "it grew up into the free rows";
  EXPECT_EQ(screen->freed(), 1);
}

TEST(ScreenTest, RowsOfTextAtAWidth) {
  struct Case {
    std::string text;
    int32_t width;
    int32_t rows;
  };
  const Case cases[] = {
      {"", 10, 1},
      {"abc\r\n", 10, 1},
      {std::string(10, 'x'), 10, 1},
      {std::string(11, 'x'), 10, 2},
      {"\x1b[1mbold\x1b[0m", 4, 1},
      {"one\r\ntwo\r\n\r\nfour\r\n", 10, 4},
      {"宽宽宽", 4, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Screen::rowsOf(c.text, c.width), c.rows);
  }
}

TEST(ScreenTest, FreeRowsAreLiftedIntoAndGivenBackWhenNotFilled) {
  Screen screen;
  screen.free(3);
  int32_t lifted = 0;
  EXPECT_EQ(screen.lift(lifted), "\x1b[3A");
  EXPECT_EQ(lifted, 3);
  EXPECT_EQ(screen.freed(), 0);
  EXPECT_EQ(screen.settle(lifted, 1), "\x1b[2B");
  EXPECT_EQ(screen.freed(), 2);
  EXPECT_EQ(screen.growUp(5), "\x1b[2A");
  EXPECT_EQ(screen.freed(), 0);
  EXPECT_EQ(screen.growUp(1), "");
  screen.free(4);
  screen.lift(lifted);
  EXPECT_EQ(screen.settle(lifted, 9), "") << "lines taller than the free rows scroll";
  EXPECT_EQ(screen.freed(), 0);
}

}  // namespace
}  // namespace lumeda
