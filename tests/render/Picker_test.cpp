#include "render/Picker.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "render/Theme.h"

namespace lumeda {
namespace {

using Labels = std::vector<std::string>;

constexpr int32_t ESC = 27;
constexpr int32_t EXPIRED = -2;
constexpr int32_t ENTER = 13;

const std::string HIDE = "\x1b[?25l";
const std::string SHOW = "\x1b[?25h";
const std::string SYNC_ON = "\x1b[?2026h";
const std::string SYNC_OFF = "\x1b[?2026l";
const std::string CLEAR = "\x1b[2K";

std::vector<int32_t> keys(const std::string& typed) {
  return std::vector<int32_t>(typed.begin(), typed.end());
}

Labels numbered(int n) {
  Labels labels;
  for (int i = 1; i <= n; ++i) labels.push_back("item " + std::to_string(i));
  return labels;
}

// A terminal that plays back scripted keys; an empty script is the end of input.
class PickerTest : public ::testing::Test {
 protected:
  Picker make(std::optional<int32_t> leaveKey = std::nullopt, const Theme* theme = nullptr) {
    return Picker([this](const std::string& s) { writes.push_back(s); },
                  [this](int64_t ms) -> int32_t {
                    timeouts.push_back(ms);
                    if (readFails && script.empty()) throw std::runtime_error("read failed");
                    if (script.empty()) return -1;
                    int32_t k = script.front();
                    script.pop_front();
                    return k;
                  },
                  theme ? *theme : plain, [this] { return height; },
                  [this] {
                    if (widthFailsAfter-- == 0) throw std::runtime_error("width failed");
                    return width;
                  },
                  leaveKey);
  }
  void play(const std::vector<int32_t>& k) { script.assign(k.begin(), k.end()); }
  std::string all() const {
    std::string s;
    for (const auto& w : writes) s += w;
    return s;
  }
  // The exact end of every pick: rows erased from the first one down, the
  // cursor back in column 1 of the first row and shown.
  static std::string ending(int rows) {
    std::string s = "\r";
    if (rows >= 2) s += "\x1b[" + std::to_string(rows - 1) + "A";
    for (int i = 0; i < rows; ++i) s += CLEAR + (i + 1 < rows ? "\x1b[B" : "");
    if (rows >= 2) s += "\x1b[" + std::to_string(rows - 1) + "A";
    return s + "\r" + SHOW;
  }
  // The rows of the last frame drawn, without the frame's own sequences.
  std::vector<std::string> lastFrame() const {
    for (auto it = writes.rbegin(); it != writes.rend(); ++it) {
      if (it->rfind(SYNC_ON, 0) != 0) continue;
      std::string body = it->substr(SYNC_ON.size(), it->size() - SYNC_ON.size() - SYNC_OFF.size());
      std::vector<std::string> rows;
      size_t at = 0;
      while ((at = body.find(CLEAR, at)) != std::string::npos) {
        at += CLEAR.size();
        size_t end = body.find("\r\n", at);
        rows.push_back(body.substr(at, end == std::string::npos ? std::string::npos : end - at));
      }
      return rows;
    }
    return {};
  }

  Theme plain{{}, ColourDepth::NONE};
  std::deque<int32_t> script;
  std::vector<std::string> writes;
  std::vector<int64_t> timeouts;
  int32_t height = 40;
  int32_t width = 80;
  int widthFailsAfter = -1;
  bool readFails = false;
};

TEST_F(PickerTest, DrawsTheListAndErasesItWhenTaken) {
  Picker picker = make();
  play({ENTER});
  EXPECT_EQ(picker.choose("Pick one", {"alpha", "beta", "gamma", "delta", "epsilon"}, 1), 1);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], HIDE);
  EXPECT_EQ(writes[1], SYNC_ON + "\r" + CLEAR + "Pick one  ↑↓ choose · Enter take · Esc leave" +
                           "\r\n" + CLEAR + "  1. alpha" + "\r\n" + CLEAR + "› 2. beta" + "\r\n" +
                           CLEAR + "  3. gamma" + "\r\n" + CLEAR + "  4. delta" + "\r\n" + CLEAR +
                           "  5. epsilon" + SYNC_OFF);
  EXPECT_EQ(writes[2], ending(6));
  EXPECT_EQ(picker.lastHeight(), 6);
}

TEST_F(PickerTest, RedrawsInPlaceFromTheFirstRow) {
  Picker picker = make();
  play({'j', ENTER});
  EXPECT_EQ(picker.choose("T", {"a", "b"}, 0), 1);
  ASSERT_EQ(writes.size(), 4u);
  EXPECT_EQ(writes[2], SYNC_ON + "\r\x1b[2A" + CLEAR + "T  ↑↓ choose · Enter take · Esc leave" +
                           "\r\n" + CLEAR + "  1. a" + "\r\n" + CLEAR + "› 2. b" + SYNC_OFF);
}

TEST_F(PickerTest, AfterTheScreenWasDrawnAnewTheNextFrameStartsAtTheCursor) {
  // -9 in the script: the reader had the screen drawn anew, then gives a key
  // that does nothing; -8: the same, then the input ends.
  struct Case {
    const char* name;
    std::vector<int32_t> keys;
    std::string lastFrameStart;  // how the frame after the redraw begins
    std::string end;
  };
  const Case table[] = {
      {"the next frame draws at the cursor", {'j', -9, ENTER}, SYNC_ON + "\r" + CLEAR, ending(3)},
      {"frames after it move in place again", {-9, 'j', ENTER}, SYNC_ON + "\r\x1b[2A" + CLEAR,
       ending(3)},
      {"leaving right after erases none of the rows that are gone", {'j', -8},
       SYNC_ON + "\r\x1b[2A" + CLEAR, "\r" + SHOW},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    writes.clear();
    play(c.keys);
    Picker* self = nullptr;
    Picker picker([this](const std::string& w) { writes.push_back(w); },
                  [this, &self](int64_t) -> int32_t {
                    if (script.empty()) return -1;
                    int32_t k = script.front();
                    script.pop_front();
                    if (k != -9 && k != -8) return k;
                    self->screenRedrawn();
                    return k == -9 ? 0 : -1;
                  },
                  plain, [this] { return height; }, [this] { return width; });
    self = &picker;
    picker.choose("T", {"a", "b"}, 0);
    ASSERT_GE(writes.size(), 3u);
    const std::string& last = writes[writes.size() - 2];
    EXPECT_EQ(last.rfind(c.lastFrameStart, 0), 0u) << last;
    EXPECT_EQ(writes.back(), c.end);
  }
}

TEST_F(PickerTest, PaintsTheHighlightedRowAndKeepsItsBoldThroughResets) {
  Theme indexed({}, ColourDepth::INDEXED);
  Picker picker = make(std::nullopt, &indexed);
  play({ENTER});
  picker.choose("T", {"x\x1b[31mred\x1b[0my", "plain"}, 0);
  std::vector<std::string> rows = lastFrame();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0], "\x1b[1mT\x1b[22m\x1b[38;5;242m  ↑↓ choose · Enter take · Esc leave\x1b[0m");
  EXPECT_EQ(rows[1], "\x1b[38;5;68m› \x1b[0m\x1b[38;5;242m1.\x1b[0m \x1b[1mx\x1b[31mred\x1b[0m"
                     "\x1b[1my\x1b[22m");
  EXPECT_EQ(rows[2], "  \x1b[38;5;242m2.\x1b[0m plain");
}

TEST_F(PickerTest, NumbersArePaddedToTheWidthOfTheCount) {
  Picker picker = make();
  play({ENTER});
  picker.choose("T", numbered(12), 0);
  std::vector<std::string> rows = lastFrame();
  ASSERT_EQ(rows.size(), 13u);
  EXPECT_EQ(rows[1], "›  1. item 1");
  EXPECT_EQ(rows[9], "   9. item 9");
  EXPECT_EQ(rows[10], "  10. item 10");
}

TEST_F(PickerTest, LongListShowsAPageAndARangeRow) {
  height = 30;
  Picker picker = make();
  play({ESC, '[', 'F', ENTER});
  EXPECT_EQ(picker.choose("T", numbered(100), 0), 99);
  ASSERT_GE(writes.size(), 3u);
  std::string first = writes[1];
  EXPECT_NE(first.find(CLEAR + "  1-24 of 100" + SYNC_OFF), std::string::npos);
  EXPECT_NE(first.find("  24. item 24"), std::string::npos);
  EXPECT_EQ(first.find("item 25"), std::string::npos);
  std::vector<std::string> rows = lastFrame();
  ASSERT_EQ(rows.size(), 26u);
  EXPECT_EQ(rows[1], "   77. item 77");
  EXPECT_EQ(rows[24], "› 100. item 100");
  EXPECT_EQ(rows[25], "  77-100 of 100");
  EXPECT_EQ(picker.lastHeight(), 26);
  EXPECT_EQ(writes.back(), ending(26));
}

TEST_F(PickerTest, StartIsCentredAndBroughtIntoRange) {
  height = 16;  // ten visible
  struct Row {
    int32_t start;
    std::optional<int32_t> chosen;
    std::string range;
  };
  for (Row row : {Row{50, 50, "  46-55 of 100"}, Row{-7, 0, "  1-10 of 100"},
                  Row{500, 99, "  91-100 of 100"}}) {
    SCOPED_TRACE(row.start);
    writes.clear();
    Picker picker = make();
    play({ENTER});
    EXPECT_EQ(picker.choose("T", numbered(100), row.start), row.chosen);
    EXPECT_EQ(lastFrame().back(), row.range);
  }
}

TEST_F(PickerTest, MovesWithArrowsPagesAndJumps) {
  height = 11;  // five visible
  struct Row {
    const char* name;
    std::vector<int32_t> keys;
    int32_t start;
    int32_t chosen;
  };
  const Row rows[] = {
      {"down", {ESC, '[', 'B', ENTER}, 0, 1},
      {"down in application mode", {ESC, 'O', 'B', ENTER}, 0, 1},
      {"up on the first item", {ESC, '[', 'A', 'k', ENTER}, 0, 0},
      {"down on the last item", {ESC, '[', 'B', 'j', ENTER}, 19, 19},
      {"j and k", {'j', 'j', 'k', ENTER}, 0, 1},
      {"page down", {ESC, '[', '6', '~', ENTER}, 0, 5},
      {"page down near the end", {ESC, '[', '6', '~', ENTER}, 17, 19},
      {"page up near the start", {ESC, '[', '5', '~', ENTER}, 3, 0},
      {"home", {ESC, '[', 'H', ENTER}, 12, 0},
      {"home, other forms", {ESC, 'O', 'H', 'j', ESC, '[', '1', '~', ENTER}, 12, 0},
      {"end", {ESC, '[', '4', '~', ENTER}, 0, 19},
      {"end, application mode", {ESC, 'O', 'F', ENTER}, 0, 19},
      {"unknown sequence ignored", {ESC, '[', '2', '~', ENTER}, 4, 4},
      {"a sequence ends at any letter", {ESC, '[', 0xE9, 'j', ESC, '[', 0x416, 'j', ENTER}, 4, 6},
      {"other keys ignored", {'x', ' ', '\t', 10}, 4, 4},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Picker picker = make();
    play(row.keys);
    EXPECT_EQ(picker.choose("T", numbered(20), row.start), row.chosen);
  }
}

TEST_F(PickerTest, TypedNumbersPickOrWaitForMoreDigits) {
  struct Row {
    const char* name;
    int labels;
    std::string typed;
    std::optional<int32_t> chosen;
    size_t keysRead;
  };
  const Row rows[] = {
      {"2 then 5 takes item 25", 25, "25", 24, 2},
      {"3 takes item 3 at once", 25, "3", 2, 1},
      {"2 alone moves and waits", 25, "2\r", 1, 2},
      {"0 moves nothing and waits", 25, "0\r", 4, 2},
      {"digits join across other keys", 25, "2j5", 24, 3},
      {"2 then 9 is out of range and starts again", 25, "29\r", 1, 3},
      {"9 labels: 9 takes at once", 9, "9", 8, 1},
      {"9 labels: 1 takes at once", 9, "1", 0, 1},
      {"9 labels: 0 clears and 4 takes", 9, "04", 3, 2},
      {"100 labels: 1, 0, 0", 100, "100", 99, 3},
      {"100 labels: 1, 2 waits no longer", 100, "12", 11, 2},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    timeouts.clear();
    Picker picker = make();
    play(keys(row.typed));
    EXPECT_EQ(picker.choose("T", numbered(row.labels), 4), row.chosen);
    EXPECT_EQ(timeouts.size(), row.keysRead);
  }
  for (int digit = 1; digit <= 9; ++digit) {
    SCOPED_TRACE(digit);
    Picker picker = make();
    play({'0' + digit});
    EXPECT_EQ(picker.choose("T", numbered(9), 0), digit - 1);
  }
}

TEST_F(PickerTest, LeavingReturnsNothingAndErases) {
  struct Row {
    const char* name;
    std::vector<int32_t> keys;
    std::optional<int32_t> leaveKey;
  };
  const Row rows[] = {
      {"ESC alone", {ESC, EXPIRED}, std::nullopt},
      {"q", {'j', 'q'}, std::nullopt},
      {"Ctrl+C", {3}, std::nullopt},
      {"the caller's key", {'j', 15}, 15},
      {"end of input", {'j'}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    writes.clear();
    timeouts.clear();
    Picker picker = make(row.leaveKey);
    play(row.keys);
    EXPECT_EQ(picker.choose("T", numbered(3), 0), std::nullopt);
    EXPECT_EQ(writes.back(), ending(4));
    EXPECT_EQ(picker.lastHeight(), 4);
  }
  // ESC waits 40 ms for the rest of a sequence, then leaves.
  writes.clear();
  timeouts.clear();
  Picker picker = make();
  play({ESC, EXPIRED});
  EXPECT_EQ(picker.choose("T", numbered(3), 0), std::nullopt);
  EXPECT_EQ(timeouts, (std::vector<int64_t>{-1, 40}));
}

TEST_F(PickerTest, EscapeSequencesAreReadWithShortWaits) {
  Picker picker = make();
  play({ESC, '[', '6', '~', ENTER});
  picker.choose("T", numbered(3), 0);
  EXPECT_EQ(timeouts, (std::vector<int64_t>{-1, 40, 10, 10, -1}));
  // A sequence cut short by a silent terminal ends at the time-out.
  timeouts.clear();
  play({ESC, '[', EXPIRED, ENTER});
  EXPECT_EQ(picker.choose("T", numbered(3), 2), 2);
}

TEST_F(PickerTest, OneAndTwoItems) {
  Picker picker = make();
  play({'j', 'j', ENTER});
  EXPECT_EQ(picker.choose("T", {"only"}, 0), 0);
  EXPECT_EQ(picker.lastHeight(), 2);
  play({'j', 'j', ENTER});
  EXPECT_EQ(picker.choose("T", {"one", "two"}, 0), 1);
  EXPECT_EQ(picker.lastHeight(), 3);
  play({'2'});
  EXPECT_EQ(picker.choose("T", {"one", "two"}, 0), 1);
}

TEST_F(PickerTest, EmptyListReturnsNothingAndWritesNothing) {
  Picker picker = make();
  play({ENTER});
  EXPECT_EQ(picker.choose("T", {}, 0), std::nullopt);
  EXPECT_EQ(picker.chooseMany("T", {}), std::nullopt);
  EXPECT_TRUE(writes.empty());
  EXPECT_TRUE(timeouts.empty());
}

TEST_F(PickerTest, ChooseManyTicksWithSpace) {
  using Set = std::set<int32_t>;
  struct Row {
    const char* name;
    std::vector<int32_t> keys;
    std::optional<Set> chosen;
  };
  const Row rows[] = {
      {"ticked items in order", {'j', 'j', ' ', 'k', 'k', ' ', ENTER}, Set{0, 2}},
      {"nothing ticked gives the highlighted item", {'j', ENTER}, Set{1}},
      {"space twice unticks", {' ', ' ', 'j', ENTER}, Set{1}},
      {"a typed number only moves", {'3', ' ', ENTER}, Set{2}},
      {"leaving gives nothing", {' ', ESC, EXPIRED}, std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Picker picker = make();
    play(row.keys);
    EXPECT_EQ(picker.chooseMany("Answer", {"red", "green", "blue"}), row.chosen);
  }
}

TEST_F(PickerTest, ChooseManyShowsTickMarks) {
  Picker picker = make();
  play({'j', ' ', ENTER});
  picker.chooseMany("Answer", {"red", "green"});
  EXPECT_EQ(lastFrame(), (std::vector<std::string>{
                             "Answer  ↑↓ move · Space tick · Enter take · Esc leave",
                             "  1. [ ] red", "› 2. [x] green"}));
}

TEST_F(PickerTest, RowsAreClippedToTheWidth) {
  width = 20;
  Picker picker = make();
  play({ENTER});
  picker.choose("T", {std::string(40, 'a')}, 0);
  EXPECT_EQ(lastFrame()[1], "› 1. " + std::string(13, 'a') + "…\x1b[0m");
}

TEST_F(PickerTest, AFailingCallbackStillErasesAndReachesTheCaller) {
  {
    SCOPED_TRACE("read fails");
    Picker picker = make();
    readFails = true;
    play({'j'});
    EXPECT_THROW(picker.choose("T", numbered(3), 0), std::runtime_error);
    EXPECT_EQ(writes.back(), ending(4));
    EXPECT_EQ(picker.lastHeight(), 4);
    readFails = false;
  }
  {
    SCOPED_TRACE("width fails on the second frame");
    writes.clear();
    Picker picker = make();
    widthFailsAfter = 4;  // one call per row; the first frame has four
    play({'j', ENTER});
    EXPECT_THROW(picker.choose("T", numbered(3), 0), std::runtime_error);
    EXPECT_EQ(writes.back(), ending(4));
  }
}

}  // namespace
}  // namespace lumeda
