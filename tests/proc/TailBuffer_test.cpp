#include <gtest/gtest.h>

#include <string>

#include "proc/TailBuffer.h"

namespace lumeda {
namespace {

TEST(TailBuffer, KeepsTheLastCharactersAndMarksTruncation) {
  TailBuffer buffer(5);
  buffer.append(std::string_view("abc"));
  EXPECT_EQ(buffer.text(), "abc");
  EXPECT_FALSE(buffer.truncated());
  buffer.append(std::string_view("defg"));
  EXPECT_EQ(buffer.text(), "cdefg");
  EXPECT_TRUE(buffer.truncated());
}

TEST(TailBuffer, PumpPiecesTrimOnlyPastTwiceTheLimitButTextIsAlwaysWithinIt) {
  TailBuffer buffer(4);
  std::string piece = "123456";
  buffer.append(piece.data(), piece.size());
  // Not yet trimmed (6 <= 8), so nothing is reported dropped until read.
  EXPECT_FALSE(buffer.truncated());
  EXPECT_EQ(buffer.text(), "3456");
  EXPECT_TRUE(buffer.truncated());
}

TEST(TailBuffer, ExactlyTheLimitIsNotTruncated) {
  TailBuffer buffer(3);
  buffer.append(std::string_view("xyz"));
  EXPECT_EQ(buffer.text(), "xyz");
  EXPECT_FALSE(buffer.truncated());
}

TEST(TailBuffer, CountsUtf16UnitsAndNeverSplitsACharacter) {
  struct Case {
    int limit;
    std::string input;
    std::string kept;
  };
  const Case cases[] = {
      // "😀" is two units: ab😀😀 is six units.
      {5, "ab\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "b\xF0\x9F\x98\x80\xF0\x9F\x98\x80"},
      // The cut falls inside the first pair: the whole character goes.
      {3, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // "é" is one unit though two bytes.
      {2, "\xC3\xA9\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA9"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    TailBuffer buffer(c.limit);
    buffer.append(std::string_view(c.input));
    EXPECT_EQ(buffer.text(), c.kept);
    EXPECT_TRUE(buffer.truncated());
  }
}

}  // namespace
}  // namespace lumeda
