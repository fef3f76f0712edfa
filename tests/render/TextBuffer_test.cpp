// The answer's text grows from a few bytes to megabytes, first on the heap
// and then in a mapping of its own: whatever the sizes of the pieces, it
// must hold exactly the bytes appended, in order, across every change.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/TextBuffer.h"

namespace lumeda {
namespace {

// Bytes that tell their own position apart, so a piece lost, doubled or
// moved to the wrong place shows.
std::string pattern(size_t from, size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((from + i) * 131 % 251);
  return s;
}

TEST(TextBuffer, HoldsEveryAppendedByteAcrossGrowth) {
  // Piece sizes that step over the heap/mapping boundary, land on it and
  // make the mapping grow several times, one piece at a time and in one go.
  const std::vector<std::vector<size_t>> plans = {
      {1, 63, 64, 65},
      {65535, 1, 1, 3},
      {65536, 65536, 1},
      {40000, 40000, 40000, 300000, 1, 2000000},
      {3000000},
  };
  for (const auto& plan : plans) {
    SCOPED_TRACE(::testing::PrintToString(plan));
    TextBuffer buffer;
    std::string expected;
    for (size_t n : plan) {
      std::string piece = pattern(expected.size(), n);
      buffer.append(piece);
      expected += piece;
      ASSERT_EQ(buffer.size(), expected.size());
      ASSERT_TRUE(buffer.view() == expected);
    }
  }
}

TEST(TextBuffer, ErasingTheFrontAndClearingKeepTheRest) {
  TextBuffer buffer;
  std::string expected;
  for (size_t n : {10u, 70000u, 5u, 200000u}) {
    std::string piece = pattern(expected.size(), n);
    buffer.append(piece);
    expected += piece;
    buffer.erasePrefix(n / 2);
    expected.erase(0, n / 2);
    ASSERT_TRUE(buffer.view() == expected);
  }
  buffer.erasePrefix(buffer.size() + 10);
  EXPECT_TRUE(buffer.empty());
  buffer.append("after");
  EXPECT_EQ(buffer.view(), "after");

  // Cleared from either home, it starts afresh and grows again.
  for (size_t big : {100u, 500000u}) {
    buffer.append(pattern(0, big));
    buffer.clear();
    EXPECT_TRUE(buffer.empty());
    buffer.append(pattern(7, 80000));
    EXPECT_TRUE(buffer.view() == pattern(7, 80000));
    buffer.clear();
  }
  buffer.append("");
  EXPECT_TRUE(buffer.empty());
}

}  // namespace
}  // namespace lumeda
