#include "base/NumberStyle.h"

#include <gtest/gtest.h>

#include <climits>

#include "base/Formats.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

TEST(NumberStyleTest, GroupingTable) {
  const NumberStyle english{",", "\3", "."};
  const NumberStyle german{".", "\3\3", ","};
  const NumberStyle french{"\u202f", "\3", ","};
  const NumberStyle indian{",", "\3\2", "."};
  const NumberStyle once{",", std::string("\3") + char(CHAR_MAX), "."};
  struct Case {
    const NumberStyle& style;
    int64_t n;
    std::string want;
  };
  const NumberStyle plain = NumberStyle::plain();
  const Case cases[] = {
      {english, 0, "0"},
      {english, 999, "999"},
      {english, 1000, "1,000"},
      {english, 1234567, "1,234,567"},
      {english, -1234567, "-1,234,567"},
      {english, INT64_MIN, "-9,223,372,036,854,775,808"},
      {german, 1234567, "1.234.567"},
      {french, 1234567, "1\u202f234\u202f567"},
      {indian, 123456789, "12,34,56,789"},
      {once, 123456789, "123456,789"},
      {plain, 1234567, "1234567"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(c.style.whole(c.n), c.want);
  }
  EXPECT_EQ(german.withRadix("1.5"), "1,5");
  EXPECT_EQ(french.withRadix("12"), "12");
}

TEST(NumberStyleTest, SizeTextTakesTheRadixAndRoundsHalfUp) {
  const NumberStyle english{",", "\3", "."};
  const NumberStyle german{".", "\3\3", ","};
  struct Case {
    int64_t bytes;
    std::string english, german;
  };
  const Case cases[] = {
      {0, "0 B", "0 B"},
      {512, "512 B", "512 B"},
      {1023, "1023 B", "1023 B"},
      {1024, "1 KB", "1 KB"},
      {1536, "1 KB", "1 KB"},
      {2934, "2 KB", "2 KB"},
      {1048575, "1023 KB", "1023 KB"},
      {1048576, "1.0 MB", "1,0 MB"},
      {1310720, "1.3 MB", "1,3 MB"},
      {1572864, "1.5 MB", "1,5 MB"},
      {int64_t{5000} * 1048576, "5000.0 MB", "5000,0 MB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Formats::size(c.bytes, english), c.english);
    EXPECT_EQ(Formats::size(c.bytes, german), c.german);
  }
}

// Real locales compiled into a folder of the test's own (no root needed).
TEST(NumberStyleTest, ReadsTheLocalesOwnStyle) {
  test::TempDir dir;
  if (!test::compileLocale(dir.path(), "de_DE") || !test::compileLocale(dir.path(), "fr_FR"))
    GTEST_SKIP() << "localedef is not available";
  test::EnvGuard locpath("LOCPATH", dir.path().string());
  NumberStyle german = NumberStyle::ofLocale("de_DE.UTF-8");
  EXPECT_EQ(german.whole(1234567), "1.234.567");
  EXPECT_EQ(german.radix, ",");
  NumberStyle french = NumberStyle::ofLocale("fr_FR.UTF-8");
  EXPECT_EQ(french.whole(1234567), "1\u202f234\u202f567");
  EXPECT_EQ(Formats::size(1048576, french), "1,0 MB");
  for (const char* name : {"C", "POSIX"}) {
    SCOPED_TRACE(name);
    NumberStyle c = NumberStyle::ofLocale(name);
    EXPECT_EQ(c.whole(1234567), "1234567");
    EXPECT_EQ(c.radix, ".");
  }
  EXPECT_EQ(NumberStyle::ofLocale("xx_NOWHERE.UTF-8").whole(1234567), "1234567");
}

}  // namespace
}  // namespace lumeda
