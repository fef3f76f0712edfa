#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>
#include <vector>

#include "localcmd/Shells.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using Argv = std::vector<std::string>;

TEST(Shells, ArgvForConfiguredAndDefaultShells) {
  struct Case {
    std::optional<std::string> configured;
    std::string os;
    bool bash;
    Argv expected;
  };
  const Case cases[] = {
      {std::nullopt, "Linux", true, {"bash", "-lc", "echo hi"}},
      {std::nullopt, "Linux", false, {"sh", "-c", "echo hi"}},
      {"   ", "Linux", false, {"sh", "-c", "echo hi"}},
      {std::nullopt, "Windows 11", true, {"powershell", "-NoProfile", "-Command", "echo hi"}},
      {"C:\\Program Files\\PowerShell\\7\\PWSH.EXE", "Windows 11", true,
       {"C:\\Program", "Files\\PowerShell\\7\\PWSH.EXE", "echo hi"}},
      {"C:\\Tools\\PWSH.EXE", "Windows 11", true,
       {"C:\\Tools\\PWSH.EXE", "-NoProfile", "-Command", "echo hi"}},
      {"bash -c", "Linux", true, {"bash", "-c", "echo hi"}},
      {"  /usr/bin/zsh  ", "Linux", true, {"/usr/bin/zsh", "-lc", "echo hi"}},
      {"ksh", "Linux", true, {"ksh", "-lc", "echo hi"}},
      {"fish", "Linux", true, {"fish", "-c", "echo hi"}},
      {"cmd.exe", "Windows 10", true, {"cmd.exe", "/d", "/s", "/c", "echo hi"}},
      {"Powershell", "Windows 10", true, {"Powershell", "-NoProfile", "-Command", "echo hi"}},
      {"/opt/bin/nu", "Linux", true, {"/opt/bin/nu", "-c", "echo hi"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.configured.value_or("(none)") + " on " + c.os);
    EXPECT_EQ(Shells::argv("echo hi", c.configured, c.os, [&] { return c.bash; }), c.expected);
  }
}

TEST(Shells, BashIsAskedForOnlyInTheNonWindowsDefault) {
  int asked = 0;
  auto bash = [&] {
    ++asked;
    return true;
  };
  Shells::argv("x", "sh", "Linux", bash);
  Shells::argv("x", std::nullopt, "Windows 10", bash);
  EXPECT_EQ(asked, 0);
  Shells::argv("x", std::nullopt, "Linux", bash);
  Shells::argv("x", std::nullopt, "Linux", bash);
  EXPECT_EQ(asked, 2);
}

TEST(Shells, BashOnPathNeedsAnExecutableFile) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "plain");
  std::filesystem::create_directories(dir / "exec");
  std::filesystem::create_directories(dir / "folder" / "bash");
  test::writeFile(dir / "plain" / "bash", "");
  test::writeFile(dir / "exec" / "bash", "#!/bin/sh\n");
  ::chmod((dir / "exec" / "bash").c_str(), 0755);

  std::string plain = (dir / "plain").string();
  std::string exec = (dir / "exec").string();
  std::string folder = (dir / "folder").string();
  EXPECT_FALSE(Shells::bashOnPath("", ':'));
  EXPECT_FALSE(Shells::bashOnPath(plain + "::" + folder, ':'));
  EXPECT_TRUE(Shells::bashOnPath("::" + plain + ":" + exec, ':'));
  EXPECT_TRUE(Shells::bashOnPath(plain + ";" + exec, ';'));
}

}  // namespace
}  // namespace lumeda
