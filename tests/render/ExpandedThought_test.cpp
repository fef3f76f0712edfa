// The full view of a closed thought laid out when it is shown: the same lines
// the thought had when it closed, counted without laying them out.

#include "render/ExpandedThought.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;

TEST(ExpandedThoughtTest, CountsWhatItLaysOut) {
  const Theme plain({}, ColourDepth::NONE);
  struct Row {
    const char* name;
    std::string text;
    int32_t width;
    bool spaced;
    Lines want;
  };
  const Row rows[] = {
      {"one short line", "why", 80, false, {"▾ Thought for 1.0s", "  │ why"}},
      {"spaced after an earlier block", "why", 80, true, {"", "▾ Thought for 1.0s", "  │ why"}},
      {"wrapped at the width less the bar", "aaaa bbbb cccc dddd eeee ffff", 26, false,
       {"▾ Thought for 1.0s", "  │ aaaa bbbb cccc dddd", "  │ eeee ffff"}},
      // A carriage return is shown, not taken as a line break.
      {"controls made visible first", "a\rb\x1b[2Jc\n\nd", 80, false,
       {"▾ Thought for 1.0s", "  │ a␍b␛[2Jc", "  │ ", "  │ d"}},
      {"white space at the ends dropped", "\n  x  \n", 80, false, {"▾ Thought for 1.0s", "  │ x"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const ExpandedThought counted(ThinkingBlock(row.text, 1000), plain, row.width, row.spaced);
    EXPECT_FALSE(counted.counted());
    EXPECT_EQ(counted.count(), row.want.size());
    EXPECT_TRUE(counted.counted());
    EXPECT_EQ(counted.lines(), row.want);
    const ExpandedThought laidOut(ThinkingBlock(row.text, 1000), plain, row.width, row.spaced);
    EXPECT_EQ(laidOut.lines(), row.want);
    EXPECT_TRUE(laidOut.counted());
    EXPECT_EQ(laidOut.count(), row.want.size());
  }
}

// Lines printed keep their colours: a thought laid out after the colours
// changed looks as it did when it closed.
TEST(ExpandedThoughtTest, KeepsTheColoursOfWhenItClosed) {
  Theme t({}, ColourDepth::TRUE);
  const Lines then = {t.thinking("▾ Thought") + t.muted(" for 2.5s"),
                      "  " + t.muted("│ ") + t.dim(t.muted("first")),
                      "  " + t.muted("│ ") + t.dim(t.muted("second"))};
  const ExpandedThought thought(ThinkingBlock("first\nsecond", 2500), t, 80);
  ASSERT_TRUE(t.set("muted", "#000000"));
  ASSERT_TRUE(t.set("thinking", "#ffffff"));
  EXPECT_EQ(thought.lines(), then);
  EXPECT_EQ(thought.size(), std::string("first\nsecond").size());
}

}  // namespace
}  // namespace lumeda
