#include "base/Formats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/Text.h"

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;

TEST(FormatsTest, NumbersTable) {
  struct Case {
    std::string got;
    std::string want;
  };
  const Case cases[] = {
      {Formats::tokens(0), "0"},
      {Formats::tokens(999), "999"},
      {Formats::tokens(-5), "-5"},
      {Formats::tokens(-123456), "-123456"},
      {Formats::tokens(1000), "1.0k"},
      {Formats::tokens(1049), "1.0k"},
      {Formats::tokens(1050), "1.1k"},
      {Formats::tokens(1250), "1.3k"},
      {Formats::tokens(9949), "9.9k"},
      {Formats::tokens(9950), "10.0k"},
      {Formats::tokens(9999), "10.0k"},
      {Formats::tokens(10000), "10k"},
      {Formats::tokens(15999), "15k"},
      {Formats::tokens(999999), "999k"},
      {Formats::tokens(1000000), "1.0M"},
      {Formats::tokens(1250000), "1.3M"},
      {Formats::tokens(1234567890), "1234.6M"},
      {Formats::tokens(INT64_MAX), "9223372036854.8M"},
      {Formats::seconds(0), "0.0s"},
      {Formats::seconds(49), "0.0s"},
      {Formats::seconds(50), "0.1s"},
      {Formats::seconds(1234), "1.2s"},
      {Formats::seconds(1250), "1.3s"},
      {Formats::seconds(59949), "59.9s"},
      {Formats::seconds(59950), "60.0s"},
      {Formats::seconds(59999), "60.0s"},
      {Formats::seconds(60000), "1m 0s"},
      {Formats::seconds(61500), "1m 1s"},
      {Formats::seconds(125500), "2m 5s"},
      {Formats::seconds(3600000), "60m 0s"},
      {Formats::forHowLong(-1), ""},
      {Formats::forHowLong(0), " for 0.0s"},
      {Formats::forHowLong(90000), " for 1m 30s"},
      {Formats::cost(0), "$0.0000"},
      {Formats::cost(0.005), "$0.0050"},
      {Formats::cost(0.00999), "$0.0100"},
      {Formats::cost(0.01), "$0.01"},
      {Formats::cost(0.125), "$0.13"},
      {Formats::cost(1.005), "$1.01"},
      {Formats::cost(12.345), "$12.35"},
      {Formats::cost(9.995), "$10.00"},
      {Formats::cost(123456789.0), "$123456789.00"},
      {Formats::cost(-0.5), "$-0.5000"},
      {Formats::fixed(1.25, 1), "1.3"},
      {Formats::fixed(0.125, 2), "0.13"},
      {Formats::fixed(2.675, 2), "2.68"},
      {Formats::fixed(0.05, 1), "0.1"},
      {Formats::fixed(0.04999, 1), "0.0"},
      {Formats::fixed(99.95, 1), "100.0"},
      {Formats::fixed(-1.25, 1), "-1.3"},
      {Formats::fixed(3, 0), "3"},
      {Formats::fixed(2.5, 0), "3"},
      {Formats::fixed(1e-20, 4), "0.0000"},
      {Formats::fixed(1e20, 1), "100000000000000000000.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.got, c.want);
  }
}

TEST(FormatsTest, NotANumberDoesNotFail) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(Formats::cost(std::nan("")).empty());
  EXPECT_FALSE(Formats::cost(inf).empty());
  EXPECT_EQ(Formats::fixed(inf, 2), "Infinity");
  EXPECT_EQ(Formats::fixed(-inf, 2), "-Infinity");
}

TEST(FormatsTest, OneLine) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"a\nb\r\n\tc   d", "a b c d"},
      {"  \n lead and trail \t\n", "lead and trail"},
      {" \t\r\n\v\f ", ""},
      {"", ""},
      {"\u00a0no-break\u00a0 ", "no-break"},
      {"inner\u00a0kept", "inner\u00a0kept"},
      {"漢字\n😀", "漢字 😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Formats::oneLine(c.in), c.want);
  }
}

TEST(FormatsTest, Clip) {
  struct Case {
    std::string in;
    int max;
    std::string want;
  };
  const Case cases[] = {
      {"abcdefghij", 3, "abcdefg…"},  // raised to 8
      {"abcdefghij", 8, "abcdefg…"},
      {"abcdefgh", 8, "abcdefgh"},
      {"abcdefgh", -1, "abcdefgh"},
      {"abcdefghi", 8, "abcdefg…"},
      {"abcdefghij", 10, "abcdefghij"},
      {"", 8, ""},
      // Non-ASCII counts in UTF-16 units: CJK one each, emoji two each.
      {"漢字漢字漢字漢字", 8, "漢字漢字漢字漢字"},
      {"漢字漢字漢字漢字漢", 8, "漢字漢字漢字漢…"},
      {"😀😀😀😀", 8, "😀😀😀😀"},
      {"😀😀😀😀😀", 8, "😀😀😀…"},  // the fourth would straddle the edge: never split
      {"a😀😀😀😀", 8, "a😀😀😀…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " / " + std::to_string(c.max));
    std::string got = Formats::clip(c.in, c.max);
    EXPECT_EQ(got, c.want);
    EXPECT_TRUE(Text::isValidUtf8(got));
    EXPECT_LE(Text::utf16Length(got), static_cast<size_t>(std::max(c.max, 8)));
  }
}

TEST(FormatsTest, Wrapped) {
  const std::string twenty = "abcdefghijklmnopqrst";
  struct Case {
    const char* label;
    std::string in;
    int width;
    Lines want;
  };
  const Case cases[] = {
      {"empty", "", 40, {""}},
      {"blank", " \n\t ", 40, {""}},
      {"short", "hello world", 40, {"hello world"}},
      {"width 10 acts as 20", "aaaa bbbb cccc dddd eeee", 10, {"aaaa bbbb cccc dddd", "eeee"}},
      {"long word", std::string(30, 'x'), 20, {std::string(20, 'x'), std::string(10, 'x')}},
      {"blank not past the middle: hard cut", "abcde " + std::string(30, 'y'), 20,
       {"abcde " + std::string(14, 'y'), std::string(16, 'y')}},
      {"blank right after the 20th character", twenty + "   \nabc", 20, {twenty, "", "abc"}},
      {"break at last blank", "the quick brown fox jumps over the lazy dog", 20,
       {"the quick brown fox", "jumps over the lazy", "dog"}},
      {"line breaks of three kinds", "a\r\nb\rc\nd", 20, {"a", "b", "c", "d"}},
      {"empty line kept", "a\n\nb", 20, {"a", "", "b"}},
      {"tab is no break point", std::string(15, 'a') + "\t" + std::string(10, 'b'), 20,
       {std::string(15, 'a') + "\t" + std::string(4, 'b'), std::string(6, 'b')}},
      // The last blank within reach is at index 20; the tab before it stays on the piece.
      {"leading white space of the rest dropped", std::string(18, 'a') + " \t  bb", 20,
       {std::string(18, 'a') + " \t", "bb"}},
      {"CJK counted in units", std::string("漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字"), 20,
       {"漢字漢字漢字漢字漢字漢字漢字漢字漢字漢字", "漢字"}},
      {"emoji never split", "a😀😀😀😀😀😀😀😀😀😀😀", 20,
       {"a😀😀😀😀😀😀😀😀😀", "😀😀"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    Lines got = Formats::wrapped(c.in, c.width);
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(Formats::wrappedCount(c.in, c.width), got.size());
    for (const auto& line : got) {
      EXPECT_TRUE(Text::isValidUtf8(line));
      EXPECT_LE(Text::utf16Length(line), static_cast<size_t>(std::max(c.width, 20)));
    }
  }
}

// A tool's answer can be one line of megabytes (a minified file, Base64). It
// is wrapped for the thinking page and every live-region frame, so the work
// must grow with the text, not with its square: before, the two megabytes
// below took minutes.
TEST(FormatsTest, WrappedLongLines) {
  const Lines hard = Formats::wrapped(std::string(2'000'000, 'x'), 80);
  ASSERT_EQ(hard.size(), 25'000u);
  for (const auto& line : hard) ASSERT_EQ(line, std::string(80, 'x'));

  std::string words;
  for (int i = 0; i < 400'000; ++i) words += "word ";
  const Lines soft = Formats::wrapped(words, 20);
  ASSERT_EQ(soft.size(), 100'000u);
  for (const auto& line : soft) ASSERT_EQ(line, "word word word word");

  // Emoji and bytes that are not UTF-8, with no blank: nothing lost, and no
  // piece longer than the width however the counts add up.
  std::string mixed;
  for (int i = 0; i < 200'000; ++i) mixed += i % 3 ? "a😀" : "\xff";
  const Lines pieces = Formats::wrapped(mixed, 21);
  std::string joined;
  for (const auto& line : pieces) {
    ASSERT_LE(Text::utf16Length(line), 21u);
    joined += line;
  }
  EXPECT_EQ(joined, mixed);
  EXPECT_GT(pieces.size(), Text::utf16Length(mixed) / 21);
}

// A reader of a growing text wraps only its end: from a row start an earlier
// wrapping gave, the rows are those of wrapping the whole text, and every
// row but the last stays a row start however the text goes on.
TEST(FormatsTest, WrappedFromFollowsAGrowingText) {
  std::string prose;
  for (int i = 0; i < 60; ++i) {
    prose += i % 7 == 3 ? "\n\n  indented " : i % 11 == 5 ? "\r\n" : i % 5 == 0 ? "   " : " ";
    prose += i % 9 == 4 ? std::string(47, 'z') : "word" + std::to_string(i);
  }
  struct Case {
    const char* label;
    std::string text;
    int width;
  };
  const Case cases[] = {
      {"prose with breaks, indents and runs of blanks", prose, 20},
      {"the same, wider", prose, 33},
      {"blank lines and white space at both ends", "  \n\n a b\n\n\n" + prose + " \n \r\n  ", 24},
      {"one long line, no blank", std::string(300, 'x'), 20},
      {"words only", [] {
         std::string s;
         for (int i = 0; i < 120; ++i) s += "ab cde ";
         return s;
       }(), 21},
      {"emoji and CJK", [] {
         std::string s;
         for (int i = 0; i < 90; ++i) s += i % 4 ? "a😀 " : "漢字漢 ";
         return s;
       }(), 20},
  };
  for (const auto& c : cases) {
    for (size_t step : {1u, 5u, 17u}) {
      SCOPED_TRACE(std::string(c.label) + ", growing by " + std::to_string(step));
      size_t from = 0;
      size_t end = 0;
      while (end < c.text.size()) {
        // Grow by whole code points, as the pieces of a stream arrive.
        for (size_t n = 0; n < step && end < c.text.size(); ++n) Text::decode(c.text, end);
        const std::string_view text = std::string_view(c.text).substr(0, end);
        const std::vector<Formats::Row> rows = Formats::wrappedFrom(text.substr(from), c.width, from == 0);
        const Lines whole = Formats::wrapped(text, c.width);
        ASSERT_LE(rows.size(), whole.size()) << "at " << end;
        Lines tail;
        for (const auto& row : rows) tail.push_back(row.text);
        ASSERT_EQ(tail, Lines(whole.end() - static_cast<std::ptrdiff_t>(rows.size()), whole.end()))
            << "at " << end << " from " << from;
        for (const auto& row : rows) ASSERT_EQ(text.substr(from + row.at, row.text.size()), row.text);
        if (rows.size() >= 2) from += rows[rows.size() - 2].at;
      }
    }
  }
}

}  // namespace
}  // namespace lumeda
