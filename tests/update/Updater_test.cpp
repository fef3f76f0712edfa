#include "update/Updater.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

TEST(Updater, InstalledByOperatingSystemAndArchitecture) {
  struct Row {
    const char* os;
    const char* arch;
    std::optional<std::string> platform;
  };
  const std::vector<Row> rows = {
      {"Linux", "amd64", "linux-x64"},
      {"Linux", "x86_64", "linux-x64"},
      {"linux", "X64", "linux-x64"},
      {"Windows 11", "amd64", "windows-x64"},
      {"WINDOWS", "x86_64", "windows-x64"},
      {"Linux", "aarch64", std::nullopt},
      {"Linux", "arm64", std::nullopt},
      {"Linux", "", std::nullopt},
      {"Mac OS X", "x86_64", std::nullopt},
      {"FreeBSD", "amd64", std::nullopt},
  };
  // The test program itself is the running executable here.
  const fs::path self = fs::canonical("/proc/self/exe");
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.os) + " / " + row.arch);
    std::optional<Installed> got = Updater::installed(row.os, row.arch);
    ASSERT_EQ(got.has_value(), row.platform.has_value());
    if (!got) continue;
    EXPECT_EQ(got->platform, *row.platform);
    EXPECT_EQ(got->path, self);
    EXPECT_TRUE(got->path.is_absolute());
  }
}

TEST(Updater, AsideIsTheNamePlusOldInTheSameFolder) {
  EXPECT_EQ(Updater::aside("/opt/lumeda/lumeda"), fs::path("/opt/lumeda/lumeda.old"));
  EXPECT_EQ(Updater::aside("/opt/lumeda/lumeda.exe"), fs::path("/opt/lumeda/lumeda.exe.old"));
}

TEST(Updater, TidyRemovesOnlyTheAsideFile) {
  test::TempDir dir;
  const fs::path exe = dir / "lumeda";
  test::writeFile(exe, "new build");
  test::writeFile(dir / "lumeda.old", "old build");
  test::writeFile(dir / ".lumeda.download", "partial");
  Updater::tidy(Installed{"linux-x64", exe});
  EXPECT_FALSE(fs::exists(dir / "lumeda.old"));
  EXPECT_EQ(test::readFile(exe), "new build");
  EXPECT_TRUE(fs::exists(dir / ".lumeda.download"));

  // Nothing to remove, no build, or an aside that cannot be removed: no failure.
  EXPECT_NO_THROW(Updater::tidy(Installed{"linux-x64", exe}));
  EXPECT_NO_THROW(Updater::tidy(std::nullopt));
  fs::create_directories(dir / "lumeda.old" / "inside");
  EXPECT_NO_THROW(Updater::tidy(Installed{"linux-x64", exe}));
  EXPECT_TRUE(fs::exists(dir / "lumeda.old" / "inside"));
}

TEST(Updater, TidyRemovesALinkNotWhatItPointsAt) {
  test::TempDir dir;
  const fs::path exe = dir / "lumeda";
  test::writeFile(dir / "precious", "keep");
  fs::create_symlink(dir / "precious", dir / "lumeda.old");
  Updater::tidy(Installed{"linux-x64", exe});
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "lumeda.old")));
  EXPECT_EQ(test::readFile(dir / "precious"), "keep");
}

}  // namespace
}  // namespace lumeda
