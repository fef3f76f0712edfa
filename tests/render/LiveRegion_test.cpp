#include "render/LiveRegion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/Formats.h"
#include "base/LiveText.h"
#include "render/Theme.h"
#include "support/ScreenTerminal.h"

namespace lumeda {
namespace {

using Rows = std::vector<std::string>;

const std::string SYNC_ON = "\x1b[?2026h";
const std::string SYNC_OFF = "\x1b[?2026l";
const std::string HIDE = "\x1b[?25l";
const std::string SHOW = "\x1b[?25h";
const std::string ERASE_TWO = "\r\x1b[1A\x1b[2K\x1b[B\x1b[2K\x1b[1A";
const std::string ERASE_THREE = "\r\x1b[2A\x1b[2K\x1b[B\x1b[2K\x1b[B\x1b[2K\x1b[2A";

// The terminal as the region sees it: every write kept whole, and a flag
// raised when two writes ever overlap.
struct Screen {
  std::mutex m;
  std::string out;
  std::vector<std::string> chunks;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  std::atomic<bool> failNext{false};

  void write(const std::string& s) {
    if (inside.fetch_add(1) != 0) overlapped = true;
    if (failNext.exchange(false)) {
      inside.fetch_sub(1);
      throw std::runtime_error("terminal gone");
    }
    {
      std::lock_guard g(m);
      out += s;
      chunks.push_back(s);
    }
    inside.fetch_sub(1);
  }
  std::string take() {
    std::lock_guard g(m);
    std::string s = std::move(out);
    out.clear();
    chunks.clear();
    return s;
  }
};

class LiveRegionTest : public ::testing::Test {
 protected:
  LiveRegion make(bool ansi = true, const Theme* theme = nullptr) {
    return LiveRegion([this](const std::string& s) { screen.write(s); },
                      [this] { return width.load(); }, ansi, theme ? *theme : plain, false,
                      [this] { return now.load(); });
  }

  Theme plain{{}, ColourDepth::NONE};
  Screen screen;
  std::atomic<int32_t> width{80};
  std::atomic<int64_t> now{1000};
};

TEST_F(LiveRegionTest, PrintsOneLineUnderATwoRowRegionInOneFrame) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start(false);
  EXPECT_EQ(screen.take(), HIDE + "\r\r\n| Working · 0s");

  region.line("hello");
  EXPECT_EQ(screen.take(),
            SYNC_ON + ERASE_TWO + "hello\r\n" + "\r" + "" + "\r\n" + "| Working · 0s" + SYNC_OFF);
}

TEST_F(LiveRegionTest, EachPrintedLineIsOneWrite) {
  LiveRegion region = make();
  region.start(false);
  screen.take();
  region.line("one");
  std::lock_guard g(screen.m);
  EXPECT_EQ(screen.chunks.size(), 1u);
}

TEST_F(LiveRegionTest, StopErasesThreeRowsAndShowsTheCursor) {
  LiveRegion region = make();
  region.start(false);
  region.phase("work", "Working");
  region.asking("Allow? y/n");
  EXPECT_EQ(region.lines(), (Rows{"", "| Working · 0s", "Allow? y/n"}));
  screen.take();
  region.stop();
  EXPECT_EQ(screen.take(), ERASE_THREE + SHOW);
  EXPECT_FALSE(region.active());

  region.stop();
  EXPECT_EQ(screen.take(), "");
}

TEST_F(LiveRegionTest, ShrinkingMovesTheRegionDownOnlyWhenAnchored) {
  struct Row {
    bool anchored;
    int from;
    int to;
    std::string between;
  };
  const Row rows[] = {
      {true, 2, 1, "\x1b[1B"},
      {true, 3, 1, "\x1b[2B"},
      {false, 2, 1, ""},
      {true, 1, 2, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.anchored) + " " + std::to_string(row.from) + "->" +
                 std::to_string(row.to));
    int extras = row.from;
    LiveRegion region = make();
    region.setAnchored(row.anchored);
    region.phase("work", "Working");
    region.start(true, [&extras] { return Rows(static_cast<size_t>(extras), "x"); });
    screen.take();
    extras = row.to;
    region.redraw();
    std::string erase = "\r";
    int drawn = 1 + row.from;
    erase += "\x1b[" + std::to_string(drawn - 1) + "A";
    for (int i = 0; i < drawn; ++i) erase += std::string("\x1b[2K") + (i + 1 < drawn ? "\x1b[B" : "");
    erase += "\x1b[" + std::to_string(drawn - 1) + "A";
    std::string draw = "\r| Working · 0s";
    for (int i = 0; i < row.to; ++i) draw += "\r\nx";
    EXPECT_EQ(screen.take(), SYNC_ON + erase + row.between + draw + SYNC_OFF);
  }
}

TEST_F(LiveRegionTest, DumbTerminalGetsStrippedTextAndALineEndOnly) {
  LiveRegion region = make(false);
  region.start(false);
  region.phase("work", "Working");
  region.tick();
  region.line("\x1b[31mred\x1b[0m and \x1b]8;;https://x.example\x1b\\link\x1b]8;;\x1b\\");
  region.redraw();
  region.stop();
  EXPECT_EQ(screen.take(), "red and link\n");
}

TEST_F(LiveRegionTest, InactiveRegionPassesLinesThroughWithoutDrawing) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.tick();
  region.line("plain");
  EXPECT_EQ(screen.take(), "plain\r\n");
}

TEST_F(LiveRegionTest, SpacerRowFollowsTheLastPrintedLine) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start(false);
  EXPECT_EQ(region.lines().front(), "");
  region.line("\x1b[2m  \x1b[22m");
  EXPECT_EQ(region.lines(), (Rows{"| Working · 0s"}));
  region.line("text");
  EXPECT_EQ(region.lines(), (Rows{"", "| Working · 0s"}));
  region.afterLine("");
  EXPECT_EQ(region.lines(), (Rows{"| Working · 0s"}));
}

TEST_F(LiveRegionTest, ComposesThinkingPhaseHaltAndQuestionRows) {
  struct Row {
    const char* name;
    std::function<void(LiveRegion&)> act;
    Rows expected;
  };
  const std::string eight = "l1\nl2\nl3\nl4\nl5\nl6\nl7\nl8";
  const Row rows[] = {
      {"thinking phase carries the spinner and no phase row",
       [&](LiveRegion& r) {
         r.phase("thinking", "Thinking");
         r.thinking(eight);
       },
       {"| Thinking · 0s", "  │ l4", "  │ l5", "  │ l6", "  │ l7", "  │ l8"}},
      {"another phase follows the thinking block",
       [&](LiveRegion& r) {
         r.phase("tool", "Running a tool");
         r.thinking("short");
       },
       {"Thinking · 0s", "  │ short", "| Running a tool · 0s"}},
      {"halt during thinking takes the phase position",
       [&](LiveRegion& r) {
         r.phase("thinking", "Thinking");
         r.thinking("short");
         r.halt("Interrupted.");
       },
       {"Thinking · 0s", "  │ short", "■ Interrupted."}},
      {"blank preview",
       [&](LiveRegion& r) {
         r.phase("thinking", "Thinking");
         r.thinking(" \n\t ");
       },
       {"| Thinking · 0s", "  │ nothing written yet"}},
      {"hint on the thinking and phase rows",
       [&](LiveRegion& r) {
         r.setThinkingHint("Ctrl+O details");
         r.phase("tool", "Tool");
         r.thinking("x");
       },
       {"Thinking · 0s · Ctrl+O details", "  │ x", "| Tool · 0s · Ctrl+O details"}},
      {"question row and extra rows come last",
       [&](LiveRegion& r) {
         r.phase("work", "Working");
         r.asking("Allow? y/n");
       },
       {"| Working · 0s", "Allow? y/n", "queued: more"}},
      {"agent text cannot send escape sequences",
       [&](LiveRegion& r) {
         r.phase("thinking", "Thinking");
         r.thinking("a\x1b[2Jb\rc\x07");
       },
       {"| Thinking · 0s", "  │ a␛[2Jb", "  │ c␇"}},
      {"removing the preview",
       [&](LiveRegion& r) {
         r.phase("work", "Working");
         r.thinking("x");
         r.thinking(std::nullopt);
       },
       {"| Working · 0s"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    LiveRegion region = make();
    region.start(true, [&row] {
      return std::string(row.name).rfind("question", 0) == 0 ? Rows{"queued: more"} : Rows{};
    });
    row.act(region);
    EXPECT_EQ(region.lines(), row.expected);
  }
}

TEST_F(LiveRegionTest, PreviewWrapsToTheWidthAndKeepsTheLastFiveRows) {
  width = 40;  // rows of 39, preview text of 35
  LiveRegion region = make();
  region.phase("thinking", "Thinking");
  region.thinking(std::string(100, 'x') + " " + std::string(90, 'y'));
  Rows rows = region.lines();
  ASSERT_EQ(rows.size(), 6u);
  // The pieces are 35 x, 35 x, 30 x (cut at the blank), 35 y, 35 y, 20 y.
  EXPECT_EQ(rows[1], "  │ " + std::string(35, 'x'));
  EXPECT_EQ(rows[2], "  │ " + std::string(30, 'x'));
  EXPECT_EQ(rows[3], "  │ " + std::string(35, 'y'));
  EXPECT_EQ(rows[5], "  │ " + std::string(20, 'y'));
}

// A growing thinking text held by the region shows, after every piece and
// across a change of width, the rows a copy of the whole text shows.
TEST_F(LiveRegionTest, GrowingPreviewShowsWhatTheWholeTextShows) {
  width = 40;
  LiveRegion held = make();
  LiveRegion copied = make();
  for (LiveRegion* r : {&held, &copied}) r->phase("thinking", "Thinking");
  auto text = std::make_shared<LiveText>();
  std::string whole;
  for (int i = 0; i < 400; ++i) {
    const std::string piece = i % 37 == 36   ? "\n\n"
                              : i % 23 == 22 ? std::string(50, 'q')
                                             : "piece" + std::to_string(i) + " ";
    text->append(piece);
    whole += piece;
    if (i == 200) width = 57;
    held.thinkingLive(text);
    copied.thinking(whole);
    ASSERT_EQ(held.lines(), copied.lines()) << "after piece " << i;
  }
  Rows rows = held.lines();
  ASSERT_EQ(rows.size(), 6u);
  const Rows last = Formats::wrapped(whole, 52);
  EXPECT_EQ(rows[5], "  │ " + last.back());
}

TEST_F(LiveRegionTest, PaintsRowsWithTheTheme) {
  Theme indexed({}, ColourDepth::INDEXED);
  LiveRegion region = make(true, &indexed);
  region.setThinkingHint("hint");
  region.phase("work", "Working");
  EXPECT_EQ(region.lines(), (Rows{"\x1b[38;5;68m|\x1b[0m Working\x1b[38;5;242m · 0s\x1b[0m"
                                  "\x1b[2m\x1b[38;5;242m · hint\x1b[0m\x1b[22m"}));
  region.halt("Stopped.");
  EXPECT_EQ(region.lines(), (Rows{"\x1b[38;5;214m■ Stopped.\x1b[0m"}));
  region.phase("thinking", "T");
  region.setThinkingHint(std::nullopt);
  region.thinking("deep");
  EXPECT_EQ(region.lines(), (Rows{"\x1b[38;5;68m|\x1b[0m \x1b[38;5;167mThinking\x1b[0m"
                                  "\x1b[38;5;242m · 0s\x1b[0m",
                                  "  \x1b[38;5;242m│ \x1b[0m\x1b[2m\x1b[38;5;242mdeep\x1b[0m\x1b[22m"}));
}

TEST_F(LiveRegionTest, PhaseTimerRunsPerKey) {
  LiveRegion region = make();
  region.phase("work", "Working");
  now = 4500;
  EXPECT_EQ(region.lines(), (Rows{"| Working · 3s"}));
  region.phase("work", "Still working");
  now = 6200;
  EXPECT_EQ(region.lines(), (Rows{"| Still working · 5s"}));
  region.phase("other", "Other");
  EXPECT_EQ(region.lines(), (Rows{"| Other · 0s"}));
}

TEST_F(LiveRegionTest, ThinkingTimerStartsWithTheFirstText) {
  LiveRegion region = make();
  region.phase("thinking", "Thinking");
  region.thinking("a");
  now = 3000;
  region.thinking("ab");
  now = 5000;
  EXPECT_EQ(region.lines().front(), "| Thinking · 4s");
}

TEST_F(LiveRegionTest, FocusedRegionShowsTheFollowedSessionInstead) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.thinking("hidden while focused");
  region.setFocused(true);
  region.setFocusDetail({"  detail 1", "  detail 2"});
  now = 10000;
  region.focusPhase("s1", "Viewing", 2000);
  EXPECT_EQ(region.lines(), (Rows{"| Viewing · 8s", "  detail 1", "  detail 2"}));
  region.focusPhase("s1", "Viewing", 5000);
  EXPECT_EQ(region.lines().front(), "| Viewing · 8s");
  region.focusPhase("s1", "Viewing", 1000);
  EXPECT_EQ(region.lines().front(), "| Viewing · 9s");
  region.focusPhase("s2", "Next");
  EXPECT_EQ(region.lines().front(), "| Next · 0s");
  region.focusPhase(std::nullopt, std::nullopt);
  EXPECT_EQ(region.lines(), (Rows{"  detail 1", "  detail 2"}));

  region.setFocused(false);
  region.setFocusDetail({});
  EXPECT_EQ(region.lines().back(), "| Working · 9s");
}

TEST_F(LiveRegionTest, TickWhileHaltedCountsWithoutDrawing) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start();
  region.tick();
  EXPECT_EQ(region.lines(), (Rows{"/ Working · 0s"}));
  region.halt("Stopped.");
  screen.take();
  region.tick();
  EXPECT_EQ(screen.take(), "");
  region.halt(std::nullopt);
  EXPECT_EQ(screen.take(), SYNC_ON + "\r\x1b[2K" + "\r- Working · 0s" + SYNC_OFF);
}

TEST_F(LiveRegionTest, BrailleAndAsciiFrames) {
  EXPECT_EQ(LiveRegion::ASCII, (Rows{"|", "/", "-", "\\"}));
  EXPECT_EQ(LiveRegion::BRAILLE,
            (Rows{"⠋", "⠙", "⠹", "⠸", "⠼", "⠴", "⠦", "⠧", "⠇", "⠏"}));
  LiveRegion region([](const std::string&) {}, [] { return 80; }, true, plain, true);
  EXPECT_EQ(&region.frames(), &LiveRegion::BRAILLE);
  region.phase("w", "W");
  for (int i = 0; i < 11; ++i) region.tick();
  EXPECT_EQ(region.lines().front().substr(0, 3), "⠙");
}

TEST_F(LiveRegionTest, RowsAreClippedToTheWidthLessOneButNeverBelowTen) {
  struct Row {
    int32_t width;
    size_t shown;
  };
  for (Row row : {Row{30, 28}, Row{5, 9}, Row{-3, 9}}) {
    SCOPED_TRACE(row.width);
    width = row.width;
    LiveRegion region = make();
    region.phase("w", std::string(100, 'a'));
    EXPECT_EQ(region.lines().front(),
              "| " + std::string(row.shown - 2, 'a') + "…" + "\x1b[0m");
  }
}

TEST_F(LiveRegionTest, ClipKeepsColoursAndEndsWithAnEllipsisAndAReset) {
  struct Row {
    const char* name;
    std::string text;
    int32_t width;
    std::string expected;
  };
  const std::string red = "\x1b[31m", reset = "\x1b[0m";
  // Opener and terminator together: 7 characters around the target.
  auto link = [](size_t target) { return "\x1b]8;;" + std::string(target, 't') + "\x1b\\"; };
  const Row rows[] = {
      {"fits", red + "abc" + reset, 3, red + "abc" + reset},
      {"colour kept, later sequences dropped", red + "abcdef" + reset, 4, red + "abc…" + reset},
      {"wide characters count one", "漢字かなカナ", 4, "漢字か…" + reset},
      {"astral code point counts one", "😀😀😀", 2, "😀…" + reset},
      {"hyperlink opener is not counted",
       "\x1b]8;;https://x.example\x1b\\linktext\x1b]8;;\x1b\\", 5,
       "\x1b]8;;https://x.example\x1b\\link…" + reset},
      {"sequence of 300 characters is recognised", link(293) + "abcdefghijkl", 10,
       link(293) + "abcdefghi…" + reset},
      {"sequence over 300 characters counts as text", link(294) + "abcdefghijkl", 10,
       link(294).substr(0, 9) + "…" + reset},
      {"cursor sequences too", "\x1b[?25l\x1b[2Kabcdef", 3, "\x1b[?25l\x1b[2Kab…" + reset},
      {"a colon is not part of a sequence", "\x1b[38:5:1mxyz", 3, "\x1b[…" + reset},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(LiveRegion::clip(row.text, row.width), row.expected);
  }
}

TEST_F(LiveRegionTest, UnicodeForDependsOnEncodingSystemAndTerminal) {
  using Env = Platform::Env;
  struct Row {
    std::optional<std::string> encoding;
    const char* os;
    Env env;
    bool expected;
  };
  const Row rows[] = {
      {"utf-8", "Windows 10", {}, false},
      {"utf-8", "Windows 10", {{"WT_SESSION", ""}}, true},
      {"UTF8", "Windows 11", {{"TERM_PROGRAM", "vscode"}}, true},
      {"UTF-8", "Windows 11", {{"TERM_PROGRAM", "VSCode"}}, false},
      {"utf-8", "Linux", {}, true},
      {"en_US.UTF-8", "Mac OS X", {}, true},
      {"ISO-8859-1", "Linux", {}, false},
      {"UTF-16", "Linux", {}, false},
      {std::nullopt, "Linux", {}, false},
      {std::nullopt, "Windows 10", {{"WT_SESSION", "1"}}, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.encoding.value_or("(none)") + " on " + row.os);
    EXPECT_EQ(LiveRegion::unicodeFor(row.encoding, row.os, row.env), row.expected);
  }
}

TEST_F(LiveRegionTest, PausedRegionHoldsOtherThreadsLinesUntilResume) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start(false);
  screen.take();

  region.pause();
  EXPECT_TRUE(region.paused());
  EXPECT_EQ(screen.take(), SYNC_ON + ERASE_TWO + SYNC_OFF);

  std::thread other([&] {
    region.line("held 1");
    region.line("held 2");
    region.redraw();
    region.tick();
  });
  other.join();
  EXPECT_EQ(screen.take(), "");

  region.line("mine");
  EXPECT_EQ(screen.take(), "mine\r\n");

  region.resume();
  EXPECT_FALSE(region.paused());
  // The tick made while paused turned the spinner without drawing.
  const std::string drawn = "\r\r\n/ Working · 0s";
  EXPECT_EQ(screen.take(), HIDE + SYNC_ON + "held 1\r\n" + drawn + SYNC_OFF + SYNC_ON + ERASE_TWO +
                               "held 2\r\n" + drawn + SYNC_OFF);

  region.pause();
  screen.take();
  region.resume();
  EXPECT_EQ(screen.take(), HIDE + SYNC_ON + drawn + SYNC_OFF);
}

TEST_F(LiveRegionTest, RepaintHelpersDropHeldLinesAndForgetDrawnRows) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start();
  std::thread([&] { region.pause(); }).join();
  region.line("never printed");
  region.dropHeld();
  region.forget();
  screen.take();
  region.resume();
  // Nothing held, nothing to erase: the region is only drawn again.
  EXPECT_EQ(screen.take(), HIDE + SYNC_ON + "\r| Working · 0s" + SYNC_OFF);
}

TEST_F(LiveRegionTest, ExclusiveRunsUnderTheRegionLock) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start();
  screen.take();
  std::thread other;
  size_t rows = region.exclusive([&] {
    other = std::thread([&] { region.line("from another thread"); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(screen.take(), "");
    region.redraw();  // the lock is recursive
    return region.lines().size();
  });
  other.join();
  EXPECT_EQ(rows, 1u);
  EXPECT_NE(screen.take().find("from another thread\r\n"), std::string::npos);
}

TEST_F(LiveRegionTest, AFailingWriterReachesTheCallerAndReleasesTheLock) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start();
  screen.failNext = true;
  EXPECT_THROW(region.line("lost"), std::runtime_error);
  std::thread([&] { region.line("next"); }).join();
  EXPECT_NE(screen.take().find("next\r\n"), std::string::npos);
}

TEST_F(LiveRegionTest, ManyThreadsPrintingWhileATickerRedrawsGiveWholeFrames) {
  constexpr int kPrinters = 4;
  constexpr int kLines = 300;
  LiveRegion region = make();
  region.phase("work", "Working");
  region.thinking("some thought");
  region.start(false, [] { return Rows{"queued 1", "queued 2"}; });
  screen.take();

  std::atomic<int> printersLeft{kPrinters};
  std::thread ticker([&] {
    for (int i = 0; i < 200000 && printersLeft.load() > 0; ++i) {
      region.tick();
      region.setThinkingHint(i % 2 ? std::optional<std::string>("hint") : std::nullopt);
      if (i % 7 == 0) region.asking(i % 14 ? std::optional<std::string>("ask") : std::nullopt);
    }
  });
  std::vector<std::thread> printers;
  for (int p = 0; p < kPrinters; ++p) {
    printers.emplace_back([&, p] {
      for (int i = 0; i < kLines; ++i) {
        if (p == 0 && i % 50 == 0) region.pause();
        char text[32];
        std::snprintf(text, sizeof text, "p%d-%04d", p, i);
        region.line(text);
        if (p == 0 && i % 50 == 49) region.resume();
      }
      printersLeft.fetch_sub(1);
    });
  }
  for (auto& t : printers) t.join();
  ticker.join();
  region.stop();

  EXPECT_FALSE(screen.overlapped.load());
  std::lock_guard g(screen.m);
  for (const std::string& chunk : screen.chunks) {
    size_t starts = 0, ends = 0;
    for (size_t at = chunk.find(SYNC_ON); at != std::string::npos; at = chunk.find(SYNC_ON, at + 1))
      ++starts;
    for (size_t at = chunk.find(SYNC_OFF); at != std::string::npos;
         at = chunk.find(SYNC_OFF, at + 1))
      ++ends;
    if (starts == 0) {
      EXPECT_EQ(ends, 0u) << chunk;
      continue;
    }
    ASSERT_EQ(starts, 1u) << chunk;
    ASSERT_EQ(ends, 1u) << chunk;
    EXPECT_EQ(chunk.rfind(SYNC_ON, 0), 0u) << chunk;
    EXPECT_EQ(chunk.size() - SYNC_OFF.size(), chunk.rfind(SYNC_OFF)) << chunk;
  }
  // Every line reached the screen once, each printer's in its own order.
  for (int p = 0; p < kPrinters; ++p) {
    size_t last = 0;
    for (int i = 0; i < kLines; ++i) {
      char text[32];
      std::snprintf(text, sizeof text, "p%d-%04d\r\n", p, i);
      size_t at = screen.out.find(text);
      ASSERT_NE(at, std::string::npos) << text;
      EXPECT_EQ(screen.out.find(text, at + 1), std::string::npos) << text;
      EXPECT_GE(at, last) << text;
      last = at;
    }
  }
}

// The terminal of the screen tests, which knows scroll margins and a scrollback.
using Terminal = test::ScreenTerminal;

TEST_F(LiveRegionTest, ABatchOfLinesIsOneFrameWithOneEraseAndOneRegionDraw) {
  for (int n : {1, 2, 7, 200}) {
    SCOPED_TRACE(std::to_string(n) + " lines");
    screen.take();
    std::atomic<int> drawn{0};
    LiveRegion region = make();
    region.phase("work", "Working");
    region.start(false, [&] {
      ++drawn;
      return Rows{"under"};
    });
    screen.take();
    drawn = 0;

    region.beginBatch();
    std::string lines;
    for (int i = 0; i < n; ++i) {
      std::string text = "line " + std::to_string(i);
      region.line(text);
      lines += text + "\r\n";
    }
    EXPECT_EQ(screen.take(), "") << "kept until delivered";
    EXPECT_EQ(drawn.load(), 0);

    region.deliver();
    {
      std::lock_guard g(screen.m);
      ASSERT_EQ(screen.chunks.size(), 1u);
      EXPECT_EQ(screen.out, SYNC_ON + ERASE_THREE + lines + "\r\r\n| Working · 0s\r\nunder" +
                                SYNC_OFF);
    }
    EXPECT_EQ(drawn.load(), 1);
    screen.take();

    region.deliver();
    EXPECT_EQ(screen.take(), "") << "an empty batch writes nothing";
    region.endBatch();
    region.line("after");
    EXPECT_EQ(screen.take(), SYNC_ON + ERASE_THREE + "after\r\n\r\r\n| Working · 0s\r\nunder" +
                                 SYNC_OFF)
        << "once the batch has ended, lines go out one by one";
    region.stop();
  }
}

TEST_F(LiveRegionTest, ABatchLeavesTheSameScreenAsLineByLine) {
  struct Case {
    const char* name;
    bool anchored;
    Rows under;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"plain lines", false, {}, {"one", "two", "three"}},
      {"blank lines move the spacer row", false, {"typed ahead"}, {"a", "", "b", " ", "", "c"}},
      {"ending on a blank line", true, {"x", "y"}, {"a", "b", ""}},
      {"more lines than the terminal has rows", true, {"x"},
       [] {
         std::vector<std::string> many;
         for (int i = 0; i < 40; ++i) many.push_back(i % 9 == 0 ? "" : "row " + std::to_string(i));
         return many;
       }()},
      {"more than one frame's worth of bytes", true, {"x"},
       [] {
         std::vector<std::string> many;
         const size_t n = 3 * LiveRegion::BATCH_BYTES / 40;
         for (size_t i = 0; i < n; ++i)
           many.push_back(i % 7 == 0 ? "" : "row " + std::to_string(i) + std::string(30, '.'));
         return many;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto run = [&](bool batched) {
      screen.take();
      LiveRegion region = make();
      region.setAnchored(c.anchored);
      region.phase("work", "Working");
      region.thinking("a thought");
      region.start(false, [&] { return c.under; });
      region.line("before");
      if (batched) region.beginBatch();
      for (const std::string& text : c.lines) region.line(text);
      if (batched) region.endBatch();
      Terminal terminal(12, 60);
      terminal.feed(screen.take());
      Rows shown = terminal.rows();
      EXPECT_NE(std::find(shown.begin(), shown.end(), "| Working · 0s"), shown.end());
      shown.push_back("cursor on row " + std::to_string(terminal.cursorRow()));
      region.stop();
      return shown;
    };
    EXPECT_EQ(run(true), run(false));
  }
}

TEST_F(LiveRegionTest, ALargeBatchIsWrittenInFramesBeforeItIsDelivered) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start(false);
  screen.take();
  region.beginBatch();
  const std::string text(99, 'w');
  const size_t perFrame = LiveRegion::BATCH_BYTES / (text.size() + 2) + 1;
  std::string lines;
  for (size_t i = 0; i < 3 * perFrame; ++i) {
    region.line(text);
    lines += text + "\r\n";
  }
  std::vector<std::string> frames;
  {
    std::lock_guard g(screen.m);
    frames = screen.chunks;
  }
  EXPECT_EQ(frames.size(), 3u) << "written as it grows, not held for the delivery";
  std::string written;
  for (const std::string& frame : frames) {
    EXPECT_EQ(frame.rfind(SYNC_ON, 0), 0u);
    EXPECT_LE(frame.size(), LiveRegion::BATCH_BYTES + text.size() + 200);
    const size_t from = frame.find('w');
    const size_t to = frame.rfind("\r\n\r");
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    written += frame.substr(from, to + 2 - from);
  }
  EXPECT_EQ(written, lines) << "every line once, in order";
  screen.take();
  region.endBatch();
  EXPECT_EQ(screen.take(), "") << "nothing was kept twice";
  region.stop();
}

TEST_F(LiveRegionTest, WhatElseDrawsWritesTheKeptLinesFirst) {
  struct Case {
    const char* name;
    std::function<void(LiveRegion&)> other;
    std::string after;  // what the other thread's step writes after the kept lines
  };
  // After a printed line the region has its spacer row above the phase.
  const std::string drawn = "\r\r\n| Working · 0s";
  const Case cases[] = {
      {"a line", [](LiveRegion& r) { r.line("theirs"); },
       SYNC_ON + ERASE_TWO + "theirs\r\n" + drawn + SYNC_OFF},
      {"a redraw", [](LiveRegion& r) { r.redraw(); }, SYNC_ON + ERASE_TWO + drawn + SYNC_OFF},
      {"a pause", [](LiveRegion& r) { r.pause(); }, SYNC_ON + ERASE_TWO + SYNC_OFF},
      {"the end", [](LiveRegion& r) { r.stop(); }, ERASE_TWO + SHOW},
      {"an exclusive block", [](LiveRegion& r) { r.exclusive([] {}); }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LiveRegion live = make();
    live.phase("work", "Working");
    live.start();
    screen.take();
    live.beginBatch();
    live.line("mine 1");
    live.line("mine 2");
    std::thread([&] { c.other(live); }).join();
    EXPECT_EQ(screen.take(),
              SYNC_ON + "\r\x1b[2K" + "mine 1\r\nmine 2\r\n" + drawn + SYNC_OFF + c.after);
    live.endBatch();
    EXPECT_EQ(screen.take(), "") << "nothing was kept twice";
    if (live.paused()) live.resume();
    live.stop();
  }
}

TEST_F(LiveRegionTest, AnUnchangedPhaseDuringABatchIsDrawnWithIt) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start();
  screen.take();
  region.beginBatch();
  for (int i = 0; i < 5; ++i) {
    region.line("piece " + std::to_string(i));
    region.phase("work", "Working");
    region.thinking(std::nullopt);
  }
  EXPECT_EQ(screen.take(), "");
  region.deliver();
  {
    std::lock_guard g(screen.m);
    EXPECT_EQ(screen.chunks.size(), 1u);
  }
  screen.take();

  // Named again with no line: the rows are drawn once, at the delivery.
  now = 3500;
  region.phase("work", "Working");
  EXPECT_EQ(screen.take(), "");
  region.deliver();
  EXPECT_EQ(screen.take(), SYNC_ON + ERASE_TWO + "\r\r\n| Working · 2s" + SYNC_OFF);
  region.deliver();
  EXPECT_EQ(screen.take(), "");

  // A new phase is drawn at once, after the lines kept before it.
  region.line("last");
  region.phase("read", "Reading");
  EXPECT_EQ(screen.take(), SYNC_ON + ERASE_TWO + "last\r\n" + "\r\r\n| Reading · 0s" + SYNC_OFF +
                               SYNC_ON + ERASE_TWO + "\r\r\n| Reading · 0s" + SYNC_OFF);
  region.endBatch();
  region.stop();
}

TEST_F(LiveRegionTest, APausedRegionHoldsTheBatchingThreadsLinesAsBefore) {
  LiveRegion region = make();
  region.phase("work", "Working");
  region.start(false);
  region.beginBatch();
  region.line("kept");
  std::thread([&] { region.pause(); }).join();
  screen.take();

  region.line("held 1");
  region.line("held 2");
  region.deliver();
  EXPECT_EQ(screen.take(), "") << "held while paused";

  std::thread([&] { region.resume(); }).join();
  const std::string drawn = "\r\r\n| Working · 0s";
  EXPECT_EQ(screen.take(), HIDE + SYNC_ON + "held 1\r\n" + drawn + SYNC_OFF + SYNC_ON + ERASE_TWO +
                               "held 2\r\n" + drawn + SYNC_OFF);
  region.endBatch();
}

TEST_F(LiveRegionTest, ADumbTerminalGetsABatchAsStrippedLinesInOneWrite) {
  LiveRegion region = make(false);
  region.phase("work", "Working");
  region.start(false);
  region.beginBatch();
  region.line("\x1b[1mbold\x1b[22m");
  region.line("");
  region.line("plain");
  EXPECT_EQ(screen.take(), "");
  region.deliver();
  {
    std::lock_guard g(screen.m);
    ASSERT_EQ(screen.chunks.size(), 1u);
    EXPECT_EQ(screen.out, "bold\n\nplain\n");
  }
  region.endBatch();
  region.stop();
}

}  // namespace
}  // namespace lumeda
