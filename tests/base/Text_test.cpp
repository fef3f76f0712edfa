#include "base/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeda {
namespace {

// Outside text painted on the terminal: nothing in it may act as a control.
TEST(TextSafeTest, Table) {
  struct Case {
    const char* label;
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"colour sequence", "\x1b[31mred\x1b[0m", "␛[31mred␛[0m"},
      {"clear screen", "\x1b[2J\x1b[H", "␛[2J␛[H"},
      {"title OSC ended by BEL", "\x1b]0;owned\x07", "␛]0;owned␇"},
      {"hyperlink", "\x1b]8;;http://x\x1b\\t\x1b]8;;\x1b\\", "␛]8;;http://x␛\\t␛]8;;␛\\"},
      {"carriage return", "safe\rfake", "safe␍fake"},
      {"backspace", "ab\bc", "ab␈c"},
      {"bell", "ding\a", "ding␇"},
      {"NUL", std::string("a\0b", 3), "a␀b"},
      {"vertical tab and form feed", "\v\f", "␋␌"},
      {"unit separator", "\x1f", "␟"},
      {"DEL", "a\x7f", "a␡"},
      {"C1 CSI encoded", "\xc2\x9b" "31m", "\xef\xbf\xbd" "31m"},
      {"C1 NEL encoded", "\xc2\x85", "\xef\xbf\xbd"},
      {"raw C1 byte", "\x9b" "2J", "\xef\xbf\xbd" "2J"},
      {"surrogate-looking bytes", "\xed\xa0\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
      {"truncated sequence", "a\xe6\xbc", "a\xef\xbf\xbd\xef\xbf\xbd"},
      {"tab and line feed kept", "a\tb\nc", "a\tb\nc"},
      {"ordinary text", "Hello, world! ~{}", "Hello, world! ~{}"},
      {"CJK and emoji", "漢字 😀 héllo ✓", "漢字 😀 héllo ✓"},
      {"U+00A0 and later", "\xc2\xa0x", "\xc2\xa0x"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(Text::safe(c.in), c.want);
  }
}

TEST(TextSafeTest, CommandsShowTheirBidirectionalControls) {
  // "ls " U+202E "txt.exe" would read "ls exe.txt" if the override were obeyed.
  EXPECT_EQ(Text::safeCommand("ls \u202Etxt.exe\u202D"), "ls \uFFFDtxt.exe\uFFFD");
  for (char32_t cp : {0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067,
                      0x2068, 0x2069}) {
    std::string in = "a";
    Text::append(in, cp);
    EXPECT_EQ(Text::safeCommand(in), "a\uFFFD") << std::hex << static_cast<uint32_t>(cp);
  }
  // Neighbours that are not controls stay, and the other controls are shown as by safe().
  EXPECT_EQ(Text::safeCommand("\u2010\u2030\u2065 \u05D0"), "\u2010\u2030\u2065 \u05D0");
  EXPECT_EQ(Text::safeCommand("a\x1b[2Jb"), "a\u241B[2Jb");
  // Other outside text keeps its marks: a right-to-left mark is normal in Arabic.
  EXPECT_EQ(Text::safe("\u0627\u200F"), "\u0627\u200F");
}

TEST(TextSafeTest, OneRowShowsItsLineBreaksAndBidirectionalControls) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const std::vector<Case> cases = {
      {"plain", "Coder", "Coder"},
      {"line feed", "first\nsecond", "first\u240Asecond"},
      {"CR LF", "first\r\nthird", "first\u240D\u240Athird"},
      {"lone CR", "a\rb", "a\u240Db"},
      {"ends with a line feed", "a\n", "a\u240A"},
      {"next line", "a\u0085b", "a\uFFFDb"},
      {"line separator", "a\u2028b", "a\uFFFDb"},
      {"paragraph separator", "a\u2029b", "a\uFFFDb"},
      {"right-to-left override", "ls \u202Etxt.exe", "ls \uFFFDtxt.exe"},
      {"marks and isolates", "\u200E\u200F\u202A\u202D\u2066\u2069",
       "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"escape", "a\x1b[2Jb", "a\u241B[2Jb"},
      {"tab stays", "a\tb", "a\tb"},
      {"neighbours that are no breaks", "\u2010\u2027\u202F\u2065\u2070 \u05D0",
       "\u2010\u2027\u202F\u2065\u2070 \u05D0"},
      {"invalid UTF-8", "a\xE2\x80", "a\uFFFD\uFFFD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text::safeRow(c.in), c.out);
  }
}

TEST(TextSafeTest, EveryByteComesOutInert) {
  for (int a = 0; a < 256; ++a) {
    for (int b : {0x00, 0x1b, 0x41, 0x80, 0x9b, 0xbf, 0xc2, 0xe0, 0xf0, 0xff}) {
      std::string in{static_cast<char>(a), static_cast<char>(b), 'z'};
      std::string out = Text::safe(in);
      SCOPED_TRACE(testing::Message() << a << " " << b);
      ASSERT_TRUE(Text::isValidUtf8(out));
      size_t pos = 0;
      while (pos < out.size()) {
        char32_t cp = Text::decode(out, pos);
        bool control = (cp < 0x20 && cp != '\t' && cp != '\n') || (cp >= 0x7f && cp <= 0x9f);
        ASSERT_FALSE(control) << "U+" << std::hex << static_cast<uint32_t>(cp);
      }
    }
  }
}

TEST(TextTest, Utf16Counting) {
  struct Case {
    std::string in;
    size_t units;
    size_t codePoints;
  };
  const Case cases[] = {
      {"", 0, 0},          {"abc", 3, 3},   {"é", 1, 1},    {"漢字", 2, 2},
      {"😀", 2, 1},        {"a😀b", 4, 3},  {"\xff", 1, 1}, {"👍🏽", 4, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(Text::utf16Length(c.in), c.units);
    EXPECT_EQ(Text::codePoints(c.in), c.codePoints);
  }
}

TEST(TextTest, Utf16CutsNeverSplitACodePoint) {
  struct Case {
    std::string in;
    size_t units;
    std::string prefix;
    std::string suffix;
  };
  const Case cases[] = {
      {"abcdef", 3, "abc", "def"},
      {"abc", 10, "abc", "abc"},
      {"abc", 0, "", ""},
      {"a😀b", 1, "a", "b"},
      {"a😀b", 2, "a", "b"},  // the emoji would straddle the cut
      {"a😀b", 3, "a😀", "😀b"},
      {"😀😀", 3, "😀", "😀"},
      {"漢字かな", 2, "漢字", "かな"},
      {"é漢😀", 2, "é漢", "😀"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in + " " + std::to_string(c.units));
    EXPECT_EQ(Text::utf16Prefix(c.in, c.units), c.prefix);
    EXPECT_EQ(Text::utf16Suffix(c.in, c.units), c.suffix);
  }
  EXPECT_EQ(Text::codePointPrefix("a😀漢b", 3), "a😀漢");
  EXPECT_EQ(Text::codePointPrefix("ab", 5), "ab");
}

TEST(TextTest, SmallHelpers) {
  EXPECT_EQ(Text::lower("ÄBC-Def"), "Äbc-def");
  EXPECT_EQ(Text::upper("äbc-Def"), "äBC-DEF");
  EXPECT_EQ(Text::trim(" \t\r\n x y \n"), "x y");
  EXPECT_TRUE(Text::isBlank(" \t\n"));
  EXPECT_FALSE(Text::isBlank(" x "));
  EXPECT_EQ(Text::repairUtf8("ok é"), "ok é");
  EXPECT_EQ(Text::repairUtf8("a\xff" "b\xc0\x80"), "a\xef\xbf\xbd" "b\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_TRUE(Text::isValidUtf8("\xef\xbf\xbd"));
  EXPECT_FALSE(Text::isValidUtf8("\xf4\x90\x80\x80"));  // beyond U+10FFFF
  EXPECT_EQ(Text::split("a,,b", ','), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(Text::words(" \tgit\v\fstatus\r\n-s "), (std::vector<std::string>{"git", "status", "-s"}));
  EXPECT_EQ(Text::words("a\x01" "b"), (std::vector<std::string>{"a\x01" "b"}));
  EXPECT_TRUE(Text::words(" \n ").empty());
  EXPECT_EQ(Text::replaceAll("aXbXc", "X", "--"), "a--b--c");
}

}  // namespace
}  // namespace lumeda
