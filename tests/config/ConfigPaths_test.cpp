#include "config/ConfigPaths.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

TEST(ConfigPaths, ConfigFileFromOsEnvironmentAndHome) {
  struct Row {
    const char* name;
    const char* os;
    ConfigPaths::Env env;
    fs::path expected;
  };
  const fs::path home = "/home/ann";
  const std::vector<Row> rows = {
      {"linux, nothing set", "Linux", {}, "/home/ann/.config/lumeda/lumeda-shell.json"},
      {"linux, XDG_CONFIG_HOME", "Linux", {{"XDG_CONFIG_HOME", "/xdg"}},
       "/xdg/lumeda/lumeda-shell.json"},
      {"linux, blank XDG_CONFIG_HOME", "Linux", {{"XDG_CONFIG_HOME", "  "}},
       "/home/ann/.config/lumeda/lumeda-shell.json"},
      {"linux, APPDATA means nothing", "Linux", {{"APPDATA", "/appdata"}},
       "/home/ann/.config/lumeda/lumeda-shell.json"},
      {"macOS is not Windows", "Mac OS X", {}, "/home/ann/.config/lumeda/lumeda-shell.json"},
      {"windows, APPDATA", "Windows 11", {{"APPDATA", "C:\\Users\\ann\\AppData\\Roaming"}},
       fs::path("C:\\Users\\ann\\AppData\\Roaming") / "Lumeda" / "lumeda-shell.json"},
      {"windows, no APPDATA", "Windows 10", {},
       home / "AppData" / "Roaming" / "Lumeda" / "lumeda-shell.json"},
      {"windows, blank APPDATA", "windows", {{"APPDATA", ""}},
       home / "AppData" / "Roaming" / "Lumeda" / "lumeda-shell.json"},
      {"windows ignores XDG_CONFIG_HOME", "Windows 10", {{"XDG_CONFIG_HOME", "/xdg"}},
       home / "AppData" / "Roaming" / "Lumeda" / "lumeda-shell.json"},
      {"LUMEDA_SHELL_CONFIG wins, unchanged", "Linux",
       {{"LUMEDA_SHELL_CONFIG", " ./my config.json"}, {"XDG_CONFIG_HOME", "/xdg"}},
       " ./my config.json"},
      {"LUMEDA_SHELL_CONFIG on Windows", "Windows 10",
       {{"LUMEDA_SHELL_CONFIG", "D:\\cfg.json"}, {"APPDATA", "C:\\x"}}, "D:\\cfg.json"},
      {"blank LUMEDA_SHELL_CONFIG is not set", "Linux",
       {{"LUMEDA_SHELL_CONFIG", " \t"}, {"XDG_CONFIG_HOME", "/xdg"}},
       "/xdg/lumeda/lumeda-shell.json"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(ConfigPaths::configFile(row.os, row.env, home), row.expected);
  }
}

TEST(ConfigPaths, UsualFormReadsTheProcessEnvironment) {
  test::TempDir dir;
  test::EnvGuard config("LUMEDA_SHELL_CONFIG", std::nullopt);
  test::EnvGuard xdg("XDG_CONFIG_HOME", (dir / "xdg").string());
  EXPECT_EQ(ConfigPaths::configFile(), dir / "xdg" / "lumeda" / "lumeda-shell.json");
  {
    test::EnvGuard unset("XDG_CONFIG_HOME", std::nullopt);
    test::EnvGuard home("HOME", dir.path().string());
    EXPECT_EQ(ConfigPaths::configFile(), dir / ".config" / "lumeda" / "lumeda-shell.json");
  }
  test::EnvGuard given("LUMEDA_SHELL_CONFIG", (dir / "given.json").string());
  EXPECT_EQ(ConfigPaths::configFile(), dir / "given.json");
  EXPECT_EQ(ConfigPaths::environment().at("LUMEDA_SHELL_CONFIG"), (dir / "given.json").string());
}

}  // namespace
}  // namespace lumeda
