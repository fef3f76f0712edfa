// Keys decoded from the characters typed, with the waits the caller makes.

#include "tty/KeyDecoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace lumeda {
namespace {

struct Row {
  const char* name;
  std::deque<int32_t> keys;  // -2: nothing came in time
  // The key expected, as its code and sequence: a Key built in each row's
  // braces makes GCC 12's optimiser warn that its string may be used unset.
  int32_t code;
  const char* sequence;
  std::vector<int64_t> waits;
  size_t left;  // keys not read
};

// The waits of the old reader with hidden time-outs, now asked by the decoder.
TEST(KeyDecoderTest, ReadsOneKeyWithTheWaitsItAsksFor) {
  std::vector<Row> rows;
  rows.push_back({"a plain key", {'x', 'y'}, 'x', "", {-1}, 1});
  rows.push_back({"a lone ESC", {27, -2, 'x'}, 27, "", {-1, 40}, 1});
  rows.push_back({"an arrow", {27, '[', 'A', 'q'}, 27, "[A", {-1, 40, 10}, 1});
  rows.push_back({"ends at a tilde", {27, '[', '5', '~', 'q'}, 27, "[5~", {-1, 40, 10, 10}, 1});
  rows.push_back({"cut short", {27, '[', '1', -2, 'q'}, 27, "[1", {-1, 40, 10, 10}, 1});
  rows.push_back({"the input ends inside", {27, '[', -1}, 27, "[", {-1, 40, 10}, 0});
  rows.push_back({"Alt and a letter", {27, 'b', -2}, 27, "b", {-1, 40, 10}, 0});
  rows.push_back({"a code point beyond ASCII", {27, '[', 0xE9, 'B'}, 27, "[\xC3\xA9" "B",
                  {-1, 40, 10, 10}, 0});
  for (Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<int64_t> waits;
    auto read = [&](int64_t millis) {
      waits.push_back(millis);
      if (row.keys.empty()) return -1;
      int32_t key = row.keys.front();
      row.keys.pop_front();
      return key;
    };
    KeyRead got = readKey(KeyDecoder::asciiEnds, read);
    EXPECT_EQ(got.failure, 0);
    EXPECT_EQ(got.key, (Key{row.code, row.sequence}));
    EXPECT_EQ(waits, row.waits);
    EXPECT_EQ(row.keys.size(), row.left);
  }
}

TEST(KeyDecoderTest, NothingPendingGivesTheReadersResult) {
  for (int32_t failure : {-1, -2, -3}) {
    SCOPED_TRACE(failure);
    int32_t calls = 0;
    KeyRead got = readKey(KeyDecoder::asciiEnds, [&](int64_t ms) {
      ++calls;
      EXPECT_EQ(ms, 250);
      return failure;
    }, 250);
    EXPECT_EQ(got.failure, failure);
    EXPECT_EQ(calls, 1);
  }
}

// Pushed byte by byte with the time passed in: nothing is given before the
// wait the decoder asked for has passed.
TEST(KeyDecoderTest, TimeOutOnlyOnceTheWaitHasPassed) {
  std::vector<Key> keys;
  KeyDecoder decoder([&](const Key& k) { keys.push_back(k); });
  EXPECT_EQ(decoder.waitMillis(), -1);
  decoder.feed(27);
  EXPECT_EQ(decoder.waitMillis(), KeyDecoder::FIRST_MILLIS);
  decoder.timeout(39);
  EXPECT_TRUE(keys.empty());
  decoder.feed('[');
  EXPECT_EQ(decoder.waitMillis(), KeyDecoder::NEXT_MILLIS);
  decoder.timeout(9);
  EXPECT_TRUE(keys.empty());
  decoder.feed('B');
  decoder.feed('z');
  decoder.timeout(1000);  // nothing pending: nothing happens
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], (Key{27, "[B"}));
  EXPECT_EQ(keys[1], (Key{'z', ""}));
  EXPECT_FALSE(decoder.pending());
}

TEST(KeyDecoderTest, LettersBeyondAsciiEndOnlyWhenAsked) {
  EXPECT_TRUE(KeyDecoder::letterEnds(0xE9));
  EXPECT_FALSE(KeyDecoder::asciiEnds(0xE9));
  EXPECT_TRUE(KeyDecoder::letterEnds('~'));
  EXPECT_FALSE(KeyDecoder::letterEnds('5'));
}

}  // namespace
}  // namespace lumeda
