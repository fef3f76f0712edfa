// The rest of an escape sequence read from a key reader with time-outs.

#include "tty/KeyInput.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace lumeda {
namespace {

bool letterOrTilde(int32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '~'; }

struct Row {
  const char* name;
  std::deque<int32_t> keys;  // -1: nothing came in time
  std::string sequence;
  std::vector<int64_t> waits;
  size_t left;  // keys not read
};

TEST(KeyInputTest, EscapeSequence) {
  std::vector<Row> rows;
  rows.push_back({"a lone ESC", {-1, 'x'}, "", {40}, 1});
  rows.push_back({"an arrow", {'[', 'A', 'q'}, "[A", {40, 10}, 1});
  rows.push_back({"ends at a tilde", {'[', '5', '~', 'q'}, "[5~", {40, 10, 10}, 1});
  rows.push_back({"cut short", {'[', '1', -1, 'q'}, "[1", {40, 10, 10}, 1});
  rows.push_back({"a code point beyond ASCII", {'[', 0xE9, 'B'}, "[\xC3\xA9" "B", {40, 10, 10}, 0});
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
    EXPECT_EQ(KeyInput::escapeSequence(read, letterOrTilde), row.sequence);
    EXPECT_EQ(waits, row.waits);
    EXPECT_EQ(row.keys.size(), row.left);
  }
}

}  // namespace
}  // namespace lumeda
