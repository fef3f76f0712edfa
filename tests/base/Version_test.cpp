#include "base/Version.h"

#include <gtest/gtest.h>

#include "base/Platform.h"

namespace lumeda {
namespace {

TEST(VersionTest, BuiltInFile) { EXPECT_EQ(Version::VERSION(), "1.0.54"); }

TEST(VersionTest, FromPropertiesTable) {
  struct Case {
    const char* label;
    std::optional<std::string> in;
    std::string want;
  };
  const Case cases[] = {
      {"missing file", std::nullopt, "0.0.0-dev"},
      {"release file", "version=1.0.54\r\n", "1.0.54"},
      {"no line end", "version=2.1.0", "2.1.0"},
      {"unreplaced placeholder", "version=${project.version}\r\n", "0.0.0-dev"},
      {"dollar alone", "version=$", "0.0.0-dev"},
      {"empty value", "version=\r\n", "0.0.0-dev"},
      {"blank value", "version=   \n", "0.0.0-dev"},
      {"no version key", "name=shell\n", "0.0.0-dev"},
      {"empty file", "", "0.0.0-dev"},
      {"comments and blanks", "# built\n! note\n\n  version = 3.2.1\n", "3.2.1"},
      {"commented out", "#version=9.9.9\n", "0.0.0-dev"},
      {"colon separator", "version:4.0", "4.0"},
      {"other keys around", "a=1\nversion=5.0\nb=2\n", "5.0"},
      {"trailing blank kept", "version=1.0 \n", "1.0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    std::optional<std::string_view> in;
    if (c.in) in = *c.in;
    EXPECT_EQ(Version::fromProperties(in), c.want);
  }
}

TEST(PlatformTest, IsWindowsTable) {
  struct Case {
    const char* os;
    bool want;
  };
  const Case cases[] = {
      {"Windows 10", true}, {"WINDOWS 11", true}, {"windows", true},     {"Windows Server 2022", true},
      {"Linux", false},     {"Mac OS X", false},  {"Not Windows", false}, {"", false},
      {" Windows", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.os);
    EXPECT_EQ(Platform::isWindows(c.os), c.want);
  }
  EXPECT_EQ(Platform::osName(), "Linux");
  EXPECT_FALSE(Platform::isWindows());
}

}  // namespace
}  // namespace lumeda
