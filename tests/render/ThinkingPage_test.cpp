#include "render/ThinkingPage.h"

#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/Theme.h"

namespace lumeda {
namespace {

constexpr int32_t ESC = 27;
constexpr int32_t EXPIRED = -2;

const std::string OPEN = "\x1b[?1049h\x1b[?1007h\x1b[?25l";
const std::string CLOSE = "\x1b[?25h\x1b[?1007l\x1b[?1049l";
const std::string SYNC_ON = "\x1b[?2026h";
const std::string SYNC_OFF = "\x1b[?2026l";
const std::string CLEAR = "\x1b[2K";
const std::string TITLE_ROW =
    "The last turn, in full  ↑↓ PgUp PgDn scroll · Ctrl+O, Esc or q to close";

std::vector<std::string> numbered(int n) {
  std::vector<std::string> lines;
  for (int i = 1; i <= n; ++i) lines.push_back("line " + std::to_string(i));
  return lines;
}

class ThinkingPageTest : public ::testing::Test {
 protected:
  ThinkingPage make(std::vector<std::string> lines, const Theme* theme = nullptr) {
    return ThinkingPage(
        std::move(lines), theme ? *theme : plain, [this] { return rows; },
        [this] { return width; },
        [this](const std::string& s) {
          if (writeFails) throw std::runtime_error("write failed");
          writes.push_back(s);
        },
        [this](int64_t ms) -> int32_t {
          timeouts.push_back(ms);
          if (script.empty()) {
            if (readFails) throw std::runtime_error("read failed");
            return -1;
          }
          int32_t k = script.front();
          script.pop_front();
          return k;
        });
  }
  void play(const std::vector<int32_t>& k) { script.assign(k.begin(), k.end()); }
  std::vector<std::string> frames() const {
    std::vector<std::string> out;
    for (const auto& w : writes)
      if (w.rfind(SYNC_ON, 0) == 0) out.push_back(w);
    return out;
  }
  // The position row of a frame.
  static std::string position(const std::string& frame) {
    size_t at = frame.rfind(CLEAR) + CLEAR.size();
    return frame.substr(at, frame.size() - SYNC_OFF.size() - at);
  }
  std::vector<std::string> positions() const {
    std::vector<std::string> out;
    for (const auto& f : frames()) out.push_back(position(f));
    return out;
  }

  Theme plain{{}, ColourDepth::NONE};
  std::deque<int32_t> script;
  std::vector<std::string> writes;
  std::vector<int64_t> timeouts;
  int32_t rows = 10;
  int32_t width = 80;
  bool readFails = false;
  bool writeFails = false;
};

TEST_F(ThinkingPageTest, DrawsTitleAPageOfLinesAndThePosition) {
  rows = 5;
  ThinkingPage page = make(numbered(30));
  play({'q'});
  page.show();
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], OPEN);
  EXPECT_EQ(writes[1], SYNC_ON + "\x1b[H" + CLEAR + TITLE_ROW + "\r\n" + CLEAR + "line 1\r\n" +
                           CLEAR + "line 2\r\n" + CLEAR + "line 3\r\n" + CLEAR + "  1-3 of 30" +
                           SYNC_OFF);
  EXPECT_EQ(writes[2], CLOSE);
}

TEST_F(ThinkingPageTest, PaintsTitleHintAndPosition) {
  Theme indexed({}, ColourDepth::INDEXED);
  rows = 3;
  ThinkingPage page = make({"\x1b[31mred\x1b[0m"}, &indexed);
  play({'q'});
  page.show();
  EXPECT_EQ(frames().at(0),
            SYNC_ON + "\x1b[H" + CLEAR + "\x1b[1mThe last turn, in full\x1b[22m" +
                "\x1b[38;5;242m  ↑↓ PgUp PgDn scroll · Ctrl+O, Esc or q to close\x1b[0m\r\n" +
                CLEAR + "\x1b[31mred\x1b[0m\r\n" + CLEAR + "\x1b[38;5;242m  1-1 of 1\x1b[0m" +
                SYNC_OFF);
}

TEST_F(ThinkingPageTest, ScrollsWithinTheText) {
  struct Row {
    const char* name;
    std::vector<int32_t> keys;
    std::vector<std::string> positions;
  };
  const Row table[] = {
      {"first frame", {}, {"  1-8 of 30"}},
      {"end, then down and space change nothing",
       {ESC, '[', 'F', ESC, '[', 'B', ' '},
       {"  1-8 of 30", "  23-30 of 30", "  23-30 of 30", "  23-30 of 30"}},
      {"up, k and page up at the top",
       {ESC, '[', 'A', 'k', ESC, '[', '5', '~'},
       {"  1-8 of 30", "  1-8 of 30", "  1-8 of 30", "  1-8 of 30"}},
      {"down arrow, j and space",
       {ESC, '[', 'B', 'j', ' '},
       {"  1-8 of 30", "  2-9 of 30", "  3-10 of 30", "  11-18 of 30"}},
      {"application-mode arrows",
       {ESC, 'O', 'B', ESC, 'O', 'B', ESC, 'O', 'A'},
       {"  1-8 of 30", "  2-9 of 30", "  3-10 of 30", "  2-9 of 30"}},
      {"page down, page up",
       {ESC, '[', '6', '~', ESC, '[', '6', '~', ESC, '[', '5', '~'},
       {"  1-8 of 30", "  9-16 of 30", "  17-24 of 30", "  9-16 of 30"}},
      {"end and home forms",
       {ESC, 'O', 'F', ESC, 'O', 'H', ESC, '[', '4', '~', ESC, '[', '1', '~', ESC, '[', 'F', ESC,
        '[', 'H'},
       {"  1-8 of 30", "  23-30 of 30", "  1-8 of 30", "  23-30 of 30", "  1-8 of 30",
        "  23-30 of 30", "  1-8 of 30"}},
      {"insert key and other keys only redraw",
       {'j', ESC, '[', '2', '~', 'x'},
       {"  1-8 of 30", "  2-9 of 30", "  2-9 of 30", "  2-9 of 30"}},
      {"no key in time redraws", {'j', EXPIRED}, {"  1-8 of 30", "  2-9 of 30", "  2-9 of 30"}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    writes.clear();
    ThinkingPage page = make(numbered(30));
    play(row.keys);
    page.show();
    EXPECT_EQ(positions(), row.positions);
    EXPECT_EQ(writes.back(), CLOSE);
  }
}

TEST_F(ThinkingPageTest, EndShowsTheLastEightLines) {
  ThinkingPage page = make(numbered(30));
  play({ESC, '[', 'F'});
  page.show();
  const std::string last = frames().back();
  EXPECT_NE(last.find(CLEAR + "line 23\r\n"), std::string::npos);
  EXPECT_NE(last.find(CLEAR + "line 30\r\n"), std::string::npos);
  EXPECT_EQ(last.find("line 22"), std::string::npos);
}

TEST_F(ThinkingPageTest, EveryWayOutClosesThePage) {
  struct Row {
    const char* name;
    std::vector<int32_t> keys;
  };
  const Row table[] = {
      {"q", {'q'}},           {"Ctrl+O", {15}},       {"Ctrl+C", {3}},
      {"Esc alone", {ESC, EXPIRED}}, {"end of input", {}}, {"another negative code", {-5}},
  };
  for (const Row& row : table) {
    SCOPED_TRACE(row.name);
    writes.clear();
    timeouts.clear();
    script.clear();
    ThinkingPage page = make(numbered(3));
    play(row.keys);
    page.show();
    EXPECT_EQ(writes.front(), OPEN);
    EXPECT_EQ(writes.back(), CLOSE);
    EXPECT_EQ(frames().size(), 1u);
  }
}

TEST_F(ThinkingPageTest, EscWaitsFortyMillisecondsThenTenPerCharacter) {
  ThinkingPage page = make(numbered(30));
  play({ESC, '[', 'B', ESC, EXPIRED});
  page.show();
  EXPECT_EQ(timeouts, (std::vector<int64_t>{-1, 40, 10, -1, 40}));
  EXPECT_EQ(positions(), (std::vector<std::string>{"  1-8 of 30", "  2-9 of 30"}));
}

TEST_F(ThinkingPageTest, AFailingFunctionStillLeavesTheAlternateScreen) {
  {
    SCOPED_TRACE("read");
    ThinkingPage page = make(numbered(3));
    readFails = true;
    play({'j'});
    EXPECT_THROW(page.show(), std::runtime_error);
    EXPECT_EQ(writes.back(), CLOSE);
    readFails = false;
  }
  {
    SCOPED_TRACE("lines");
    writes.clear();
    ThinkingPage page(
        [] () -> std::vector<std::string> { throw std::runtime_error("no lines"); }, plain,
        [] { return 10; }, [] { return 80; }, [this](const std::string& s) { writes.push_back(s); },
        [](int64_t) { return 'q'; });
    EXPECT_THROW(page.show(), std::runtime_error);
    EXPECT_EQ(writes, (std::vector<std::string>{OPEN, CLOSE}));
  }
  {
    SCOPED_TRACE("write");
    writes.clear();
    ThinkingPage page = make(numbered(3));
    writeFails = true;
    EXPECT_THROW(page.show(), std::runtime_error);
  }
}

TEST_F(ThinkingPageTest, SmallTerminalsAndEmptyText) {
  struct Row {
    int32_t rows;
    int lines;
    std::string position;
    int contentRows;
  };
  for (Row row : {Row{2, 5, "  1-1 of 5", 1}, Row{0, 5, "  1-1 of 5", 1},
                  Row{10, 0, "  1-0 of 0", 8}, Row{10, 3, "  1-3 of 3", 8}}) {
    SCOPED_TRACE(std::to_string(row.rows) + " rows, " + std::to_string(row.lines) + " lines");
    writes.clear();
    rows = row.rows;
    ThinkingPage page = make(numbered(row.lines));
    play({'q'});
    page.show();
    const std::string frame = frames().at(0);
    EXPECT_EQ(position(frame), row.position);
    int cleared = 0;
    for (size_t at = frame.find(CLEAR); at != std::string::npos; at = frame.find(CLEAR, at + 1))
      ++cleared;
    EXPECT_EQ(cleared, row.contentRows + 2);
  }
}

TEST_F(ThinkingPageTest, LiveLinesAreAskedBeforeEveryRedraw) {
  int asked = 0;
  ThinkingPage page(
      [&asked] { return numbered(++asked * 10); }, plain, [] { return 10; }, [] { return 80; },
      [this](const std::string& s) { writes.push_back(s); },
      [this](int64_t) -> int32_t {
        if (script.empty()) return -1;
        int32_t k = script.front();
        script.pop_front();
        return k;
      });
  play({EXPIRED, EXPIRED});
  page.show();
  EXPECT_EQ(positions(),
            (std::vector<std::string>{"  1-8 of 10", "  1-8 of 20", "  1-8 of 30"}));
}

TEST_F(ThinkingPageTest, WideLinesAreCutKeepingTheirColours) {
  width = 12;
  ThinkingPage page = make({"\x1b[32m" + std::string(30, 'g') + "\x1b[0m", "short"});
  play({'q'});
  page.show();
  const std::string frame = frames().at(0);
  EXPECT_NE(frame.find(CLEAR + "\x1b[32m" + std::string(10, 'g') + "…\x1b[0m\r\n"),
            std::string::npos);
  EXPECT_NE(frame.find(CLEAR + "short\r\n"), std::string::npos);
}

}  // namespace
}  // namespace lumeda
