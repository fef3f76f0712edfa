#include "proc/ProgramPath.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

void program(const fs::path& p, bool executable = true) {
  test::writeFile(p, "#!/bin/sh\n");
  ::chmod(p.c_str(), executable ? 0755 : 0644);
}

TEST(ProgramPathTest, PathOfPrefersTheExactKey) {
  EXPECT_EQ(ProgramPath::pathOf({{"PATH", "/a"}, {"Path", "/b"}}), "/a");
  EXPECT_EQ(ProgramPath::pathOf({{"Path", "/b"}}), "/b");
  EXPECT_EQ(ProgramPath::pathOf({{"path", "/c"}}), "/c");
  EXPECT_EQ(ProgramPath::pathOf({{"HOME", "/h"}}), "");
}

TEST(ProgramPathTest, FindTable) {
  test::TempDir dir;
  fs::create_directories(dir / "a");
  fs::create_directories(dir / "b");
  fs::create_directories(dir / "c");
  fs::create_directories(dir / "a/xclip");  // a directory passes the execute check
  program(dir / "b/xclip");
  program(dir / "a/wl-copy", false);
  program(dir / "c/wl-copy");
  program(dir / "c/tool.exe");
  program(dir / "c/script.cmd");
  std::string a = (dir / "a").string(), b = (dir / "b").string(), c = (dir / "c").string();
  struct Case {
    std::string program, path;
    bool windows;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"xclip", a + ":" + b, false, dir / "b/xclip"},
      {"wl-copy", a + ":" + c, false, dir / "c/wl-copy"},
      {"tool", c, false, dir / "c/tool.exe"},
      {"script", c, false, dir / "c/script.cmd"},
      {"xclip", ":" + a + "::", false, std::nullopt},
      {"xclip", a + ";" + b, true, dir / "b/xclip"},
      {"tool", " ;" + c, true, dir / "c/tool.exe"},
      {"b/xclip", dir.path().string(), false, std::nullopt},
      {"", b, false, std::nullopt},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.program + " in " + k.path);
    EXPECT_EQ(ProgramPath::find(k.program, {{"PATH", k.path}}, k.windows), k.want);
  }
}

// Blank entries mean "here" to execvp; the search never takes them so.
TEST(ProgramPathTest, NeverTheCurrentDirectoryThroughABlankEntry) {
  test::TempDir dir;
  fs::create_directories(dir / "stubs");
  program(dir / "xclip");
  program(dir / "stubs/xclip");
  auto old = fs::current_path();
  fs::current_path(dir.path());
  auto found = ProgramPath::find("xclip", {{"PATH", ":" + (dir / "stubs").string()}}, false);
  auto none = ProgramPath::find("xclip", {{"PATH", ":"}}, false);
  auto relative = ProgramPath::find("xclip", {{"PATH", "stubs"}}, false);
  fs::current_path(old);
  EXPECT_EQ(found, dir / "stubs/xclip");
  EXPECT_EQ(none, std::nullopt);
  // A relative entry is the person's choice; the result is made absolute.
  ASSERT_TRUE(relative);
  EXPECT_TRUE(relative->is_absolute());
}

// Windows would run a program from the current folder through "." or any
// relative entry: only absolute entries are searched, with PATHEXT's
// extensions.
TEST(ProgramPathTest, OnWindowsOnlyAbsoluteEntriesWithPathext) {
  test::TempDir dir;
  fs::create_directories(dir / "here");
  fs::create_directories(dir / "bin");
  program(dir / "here/git.exe");
  program(dir / "bin/git.EXE");
  program(dir / "bin/tool.bat");
  auto old = fs::current_path();
  fs::current_path(dir / "here");
  std::string bin = (dir / "bin").string();
  auto both = ProgramPath::find("git", {{"PATH", ".;" + bin}, {"PATHEXT", ".COM;.EXE;.BAT"}}, true);
  auto hereOnly = ProgramPath::find("git", {{"PATH", ".;.\\;here;..\\here"}}, true);
  auto bat = ProgramPath::find("tool", {{"Path", bin}, {"PathExt", ".COM;.EXE;.BAT"}}, true);
  auto noExt = ProgramPath::find("tool", {{"PATH", bin}}, true);
  fs::current_path(old);
  EXPECT_EQ(both, dir / "bin/git.EXE");
  EXPECT_EQ(hereOnly, std::nullopt);
  EXPECT_EQ(bat, dir / "bin/tool.bat");
  EXPECT_EQ(noExt, std::nullopt);
}

TEST(ProgramPathTest, ResolveKeepsNamesWithADirectoryAndSearchesBareOnes) {
  test::TempDir dir;
  program(dir / "powershell.exe");
  Platform::Env env{{"Path", dir.path().string()}};
  EXPECT_EQ(ProgramPath::resolve("/usr/bin/git", env, false), fs::path("/usr/bin/git"));
  EXPECT_EQ(ProgramPath::resolve("C:\\Windows\\x.exe", env, true), fs::path("C:\\Windows\\x.exe"));
  EXPECT_EQ(ProgramPath::resolve("powershell", env, true), dir / "powershell.exe");
  EXPECT_EQ(ProgramPath::resolve("pwsh", env, true), std::nullopt);
}

}  // namespace
}  // namespace lumeda
