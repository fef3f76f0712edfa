#include "render/Links.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/LumedaException.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

std::string angle(std::string_view s) { return "<" + std::string(s) + ">"; }

TEST(Links, HyperlinkBytes) {
  EXPECT_EQ(Links::hyperlink("https://x.io/a?b=1", "see"),
            "\x1b]8;;https://x.io/a?b=1\x1b\\see\x1b]8;;\x1b\\");
  // UTF-8 in the address is no control character and stays as it is.
  EXPECT_EQ(Links::hyperlink("https://x.io/é", "é"), "\x1b]8;;https://x.io/é\x1b\\é\x1b]8;;\x1b\\");
}

TEST(Links, Absolute) {
  struct Case {
    std::optional<std::string> server;
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"https://srv.io", "/chat/1", "https://srv.io/chat/1"},
      {"https://srv.io/", "/chat/1", "https://srv.io/chat/1"},
      {"https://srv.io", "//cdn.io/x", "//cdn.io/x"},
      {"https://srv.io", "chat/1", "chat/1"},
      {"https://srv.io", "https://o.io/x", "https://o.io/x"},
      {"https://srv.io", "file:///etc/hosts", "file:///etc/hosts"},
      {std::nullopt, "/chat/1", "/chat/1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Links(false, c.server).absolute(c.url), c.expected);
  }
}

TEST(Links, Link) {
  struct Case {
    const char* name;
    bool osc8;
    std::optional<std::string> server;
    std::string text;
    std::string url;
    std::string expected;
  };
  const Case cases[] = {
      {"plain, text is the URL", false, std::nullopt, "https://x.io", "https://x.io",
       "<https://x.io>"},
      {"plain, other text", false, std::nullopt, "docs", "https://x.io", "<docs> (https://x.io)"},
      {"plain, relative text and URL", false, "https://srv.io", "/a", "/a", "<https://srv.io/a>"},
      {"plain, text is the absolute URL", false, "https://srv.io", "https://srv.io/a", "/a",
       "<https://srv.io/a>"},
      {"plain, relative URL", false, "https://srv.io", "a", "/a", "<a> (https://srv.io/a)"},
      {"osc8, absolute URL", true, "https://srv.io", "a", "/a",
       "\x1b]8;;https://srv.io/a\x1b\\<a>\x1b]8;;\x1b\\"},
      {"osc8, URL with ESC", true, std::nullopt, "t", "http://x.io/\x1b]8;;\x1b\\evil",
       "<t> (http://x.io/␛]8;;␛\\evil)"},
      {"osc8, URL with BEL", true, std::nullopt, "t", "http://x.io/\x07", "<t> (http://x.io/␇)"},
      {"osc8, URL with line feed", true, std::nullopt, "t", "http://x.io/\na", "<t> (http://x.io/\na)"},
      {"osc8, URL with C1", true, std::nullopt, "t", "http://x.io/\xc2\x9c", "<t> (http://x.io/\xEF\xBF\xBD)"},
      {"plain, URL with ESC as text", false, std::nullopt, "http://x.io/\x1b[2J",
       "http://x.io/\x1b[2J", "<http://x.io/␛[2J>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Links(c.osc8, c.server).link(c.text, c.url, angle), c.expected);
  }
  EXPECT_EQ(Links(false, std::nullopt).link("t", "https://x.io"), "t (https://x.io)");
  EXPECT_EQ(Links::hyperlink("http://x.io/\x1b\\", "t"), "t (http://x.io/␛\\)");
}

TEST(Links, Osc8For) {
  using Env = Links::Env;
  struct Case {
    const char* name;
    const char* setting;
    ColourDepth depth;
    Env env;
    const char* os;
    bool expected;
  };
  const Case cases[] = {
      {"osc8 without colour", "osc8", ColourDepth::NONE, {{"TERM", "dumb"}}, "Linux", true},
      {"plain with everything", "plain", ColourDepth::TRUE, {{"WT_SESSION", "1"}}, "Windows 10",
       false},
      {"auto on Linux", "auto", ColourDepth::INDEXED, {{"TERM", "xterm"}}, "Linux", true},
      {"misspelt is auto", "OSC8", ColourDepth::INDEXED, {}, "Linux", true},
      {"empty is auto", "", ColourDepth::NONE, {}, "Linux", false},
      {"auto without colour", "auto", ColourDepth::NONE, {}, "Linux", false},
      {"auto on dumb", "auto", ColourDepth::TRUE, {{"TERM", "dumb"}}, "Linux", false},
      {"auto on the console", "auto", ColourDepth::INDEXED, {{"TERM", "linux"}}, "Linux", false},
      {"auto in Apple Terminal", "auto", ColourDepth::TRUE, {{"TERM_PROGRAM", "Apple_Terminal"}},
       "Mac OS X", false},
      {"auto in iTerm", "auto", ColourDepth::TRUE, {{"TERM_PROGRAM", "iTerm.app"}}, "Mac OS X",
       true},
      {"auto on Windows", "auto", ColourDepth::TRUE, {}, "Windows 11", false},
      {"auto in Windows Terminal", "auto", ColourDepth::TRUE, {{"WT_SESSION", ""}}, "WINDOWS",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Links::osc8For(c.setting, c.depth, c.env, c.os), c.expected);
  }
}

TEST(Links, FileTarget) {
  const Links::Env plain;
  const Links::Env wsl = {{"WSL_DISTRO_NAME", "D"}};
  const std::string share = "file://wsl.localhost/D";
  struct Case {
    std::string text;
    const Links::Env* env;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"C:\\Users\\me\\a b.txt", &plain, "file:///C:/Users/me/a%20b.txt"},
      {"c:/Users/me/a b.txt", &plain, "file:///C:/Users/me/a%20b.txt"},
      {"C:\\", &plain, "file:///C:/"},
      {"C:", &plain, std::nullopt},
      {"~/notes/x.md", &plain, "file:///home/me/notes/x.md"},
      {"  /etc/hosts \t", &plain, "file:///etc/hosts"},
      {"/etc", &plain, std::nullopt},
      {"/etc/", &plain, std::nullopt},
      {"/", &plain, std::nullopt},
      {"/hosts.txt", &plain, "file:///hosts.txt"},
      {"/etc/x/", &plain, "file:///etc/x/"},
      {"src/main.cpp", &plain, std::nullopt},
      {"./x.md", &plain, std::nullopt},
      {"~", &plain, std::nullopt},
      {"", &plain, std::nullopt},
      {"/a/b\nc", &plain, std::nullopt},
      {"file:///etc/hosts", &plain, std::nullopt},
      {"/tmp/100% é#?.txt", &plain, "file:///tmp/100%25%20%C3%A9%23%3F.txt"},
      {"/tmp/a-._~!$&'()*+,;=:@b", &plain, "file:///tmp/a-._~!$&'()*+,;=:@b"},
      {"/tmp/[x]{y}|\\^`\"<>", &plain, "file:///tmp/%5Bx%5D%7By%7D%7C%5C%5E%60%22%3C%3E"},
      {"/mnt/c/tmp/x.log", &wsl, "file:///C:/tmp/x.log"},
      {"/mnt/c", &wsl, "file:///C:/"},
      {"/mnt/c/", &wsl, "file:///C:/"},
      {"/mnt/C/x", &wsl, share + "/mnt/C/x"},
      {"/mnt/cd/x", &wsl, share + "/mnt/cd/x"},
      {"/home/me/x.md", &wsl, share + "/home/me/x.md"},
      {"~/x.md", &wsl, share + "/home/me/x.md"},
      {"D:\\x", &wsl, "file:///D:/x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Links::fileTarget(c.text, *c.env, "/home/me"), c.expected);
  }
  EXPECT_EQ(Links::fileTarget("~/x.md", plain, "/home/me/"), "file:///home/me/x.md");
}

TEST(Links, FileTargetDefaultsToTheProcess) {
  test::EnvGuard wsl("WSL_DISTRO_NAME", std::nullopt);
  test::EnvGuard home("HOME", "/home/tester");
  EXPECT_EQ(Links::fileTarget("~/a/b"), "file:///home/tester/a/b");
}

TEST(Links, WindowsTarget) {
  struct Case {
    const char* url;
    const char* expected;
  };
  const Case cases[] = {
      {"file://wsl.localhost/D/home/me/x.md", "\\\\wsl.localhost\\D\\home\\me\\x.md"},
      {"file://wsl.localhost/D/a%20b", "\\\\wsl.localhost\\D\\a b"},
      {"file:///C:/Users/me/a%20b.txt", "C:\\Users\\me\\a b.txt"},
      {"file:///C:/", "C:\\"},
      {"file:/C:/x", "C:\\x"},
      {"https://x.io/a", "https://x.io/a"},
      {"file:///etc/hosts", "file:///etc/hosts"},
      {"file://", "file://"},
      {"file://host", "file://host"},
      {"file:///C:/a b", "file:///C:/a b"},
      {"file:///C:/a%zz", "file:///C:/a%zz"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Links::windowsTarget(c.url), c.expected);
  }
}

TEST(Links, FileUrl) {
  test::TempDir dir;
  fs::create_directories(dir / "a b");
  test::writeFile(dir / "a b" / "100%é.txt", "x");
  test::writeFile(dir / "nb\u00a0sp", "x");
  const std::string base = "file://" + dir.path().string();
  EXPECT_EQ(Links::fileUrl(dir / "a b"), base + "/a%20b/");
  EXPECT_EQ(Links::fileUrl(dir.path() / "a b" / ""), base + "/a%20b/");
  EXPECT_EQ(Links::fileUrl(dir / "a b" / "100%é.txt"), base + "/a%20b/100%25é.txt");
  EXPECT_EQ(Links::fileUrl(dir / "a b" / ".." / "a b" / "." / "100%é.txt"),
            base + "/a%20b/100%25é.txt");
  EXPECT_EQ(Links::fileUrl(dir / "nb\u00a0sp"), base + "/nb%C2%A0sp");
  EXPECT_EQ(Links::fileUrl(dir / "missing#1"), base + "/missing%231");
  EXPECT_EQ(Links::fileUrl("/"), "file:///");

  std::string cwd = fs::current_path().string();
  fs::current_path(dir.path());
  std::string relative = Links::fileUrl("a b/x");
  fs::current_path(cwd);
  EXPECT_EQ(relative, base + "/a%20b/x");
}

// A stand-in opener, first on a temporary PATH, that writes down how it was
// started: its name, each argument, where its three standard streams go, and
// whether it leads a session of its own (session id, field 6 of stat, is its pid).
class StubOpeners : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"xdg-open", "open", "rundll32", "explorer.exe"}) {
      fs::path script = bin_.path() / name;
      test::writeFile(script,
                      "#!/bin/sh\n"
                      "fds=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                      "{ basename \"$0\"; for a in \"$@\"; do printf 'arg:%s\\n' \"$a\"; done;\n"
                      "  echo \"$fds\";\n"
                      "  if [ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ]; then echo session:own;\n"
                      "  else echo session:shared; fi; } > '" + (out_.path() / "record.tmp").string() + "'\n"
                      "mv '" + (out_.path() / "record.tmp").string() + "' '" + record().string() +
                      "'\n"
                      "echo noise; echo more noise >&2\n");
      fs::permissions(script, fs::perms::owner_all);
    }
    const char* old = std::getenv("PATH");
    path_.emplace("PATH", bin_.path().string() + ":" + (old ? old : "/usr/bin:/bin"));
  }

  fs::path record() const { return out_.path() / "record"; }

  // The lines the stub wrote, waiting for it generously.
  std::vector<std::string> recorded() {
    for (int i = 0; i < 500 && !fs::exists(record()); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::vector<std::string> lines;
    std::string text = test::readFile(record());
    size_t start = 0;
    while (start < text.size()) {
      size_t lf = text.find('\n', start);
      if (lf == std::string::npos) lf = text.size();  // a last line without its line feed
      lines.push_back(text.substr(start, lf - start));
      start = lf + 1;
    }
    fs::remove(record());
    return lines;
  }

  test::TempDir bin_, out_;
  std::optional<test::EnvGuard> path_;
};

TEST_F(StubOpeners, PicksTheOpenerOfThePlatform) {
  const std::string nulls[] = {"/dev/null", "/dev/null", "/dev/null"};
  struct Case {
    const char* name;
    std::string url;
    const char* os;
    Links::Env env;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"Linux", "https://x.io/a b", "Linux", {}, {"xdg-open", "arg:https://x.io/a b"}},
      {"macOS", "file:///tmp/x.md", "Mac OS X", {}, {"open", "arg:file:///tmp/x.md"}},
      {"Windows", "http://x.io", "Windows 10", {},
       {"rundll32", "arg:url.dll,FileProtocolHandler", "arg:http://x.io"}},
      {"WSL web address", "https://x.io/?q=1", "Linux", {{"WSL_DISTRO_NAME", ""}},
       {"explorer.exe", "arg:https://x.io/?q=1"}},
      {"WSL share file", "file://wsl.localhost/D/home/me/x.md", "Windows 10",
       {{"WSL_DISTRO_NAME", "D"}}, {"explorer.exe", "arg:\\\\wsl.localhost\\D\\home\\me\\x.md"}},
      {"WSL drive file", "file:///C:/tmp/a%20b.log", "Linux", {{"WSL_DISTRO_NAME", "D"}},
       {"explorer.exe", "arg:C:\\tmp\\a b.log"}},
      {"scheme in capitals", "HTTPS://X.IO", "Linux", {}, {"xdg-open", "arg:HTTPS://X.IO"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Links::open(c.url, c.os, c.env);
    std::vector<std::string> expected = c.args;
    expected.insert(expected.end(), std::begin(nulls), std::end(nulls));
    // Out of the Shell's session: the Shell's Ctrl+C and hang-up do not reach it.
    expected.push_back("session:own");
    EXPECT_EQ(recorded(), expected);
  }
}

TEST_F(StubOpeners, RefusesOtherSchemes) {
  struct Case {
    std::string url;
    std::string message;
  };
  const Case cases[] = {
      {"javascript:alert(1)",
       "Only http, https and file addresses can be opened, not javascript:alert(1)."},
      {"mailto:a@b.io", "Only http, https and file addresses can be opened, not mailto:a@b.io."},
      {"ftp://x.io/f", "Only http, https and file addresses can be opened, not ftp://x.io/f."},
      {"/etc/passwd", "Only http, https and file addresses can be opened, not /etc/passwd."},
      {"ms-settings:\x1b]0;x\x07",
       "Only http, https and file addresses can be opened, not ms-settings:␛]0;x␇."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    try {
      Links::open(c.url, "Linux", {});
      ADD_FAILURE() << "opened";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(record()));
}

TEST(Links, OpenerThatCannotStartRaises) {
  test::TempDir empty;
  test::EnvGuard path("PATH", empty.path().string());
  try {
    Links::open("https://x.io", "Linux", {});
    ADD_FAILURE() << "started";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "Could not start xdg-open: No such file or directory.");
  }
}

}  // namespace
}  // namespace lumeda
