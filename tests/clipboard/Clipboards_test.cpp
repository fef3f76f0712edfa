#include "clipboard/Clipboards.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "base/LumedaException.h"
#include "clipboard/ClipboardStubs.h"
#include "clipboard/WaylandClipboard.h"
#include "clipboard/WindowsClipboard.h"
#include "clipboard/XClipboard.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using test::TableRunner;

struct Chosen {
  std::string name;      // the clipboard's name, or the failure's message
  std::string program;   // the first word a read runs
  std::string writer;    // the first word a write runs
};

Chosen choose(const Platform::Env& env, const std::string& os, std::set<std::string> programs,
              Clipboards::Fallback fallback = nullptr) {
  auto runner = std::make_shared<TableRunner>();
  auto choice = Clipboards::find(
      env, os, [&](const std::string& p) { return programs.contains(p); }, runner, fallback);
  if (!choice.clipboard()) return {choice.failure()->message(), "", ""};
  Chosen c{choice.clipboard()->name(), "", ""};
  try {
    choice.clipboard()->read();
  } catch (const LumedaException&) {
    // The table runner refuses what it does not know; only the command counts.
  }
  if (runner->ran.empty()) return c;
  c.program = runner->ran.at(0).at(0);
  if (c.name == "wl-clipboard" || c.name == "xclip") {
    runner->ran.clear();
    try {
      choice.clipboard()->write(Picture(test::pngBytes(), "image/png"));
    } catch (const LumedaException&) {
      // The table runner refuses every write; only its command line counts.
    }
    c.writer = runner->ran.at(0).at(0);
  }
  return c;
}

TEST(ClipboardsTest, FindTable) {
  test::TempDir root;
  fs::create_directories(root / "System32/WindowsPowerShell/v1.0");
  test::writeFile(root / "System32/WindowsPowerShell/v1.0/powershell.exe", "");
  std::string systemPs = (root / "System32/WindowsPowerShell/v1.0/powershell.exe").string();
  const std::string noDisplay =
      "No clipboard: there is no display here (no WAYLAND_DISPLAY or DISPLAY) - over ssh the "
      "clipboard is the other computer's.";
  struct Case {
    std::string what;
    Platform::Env env;
    std::string os;
    std::set<std::string> programs;
    Chosen want;
  };
  const Case cases[] = {
      {"windows, pwsh alone", {}, "Windows 11", {"pwsh"}, {"PowerShell", "pwsh", ""}},
      {"windows, both", {}, "Windows 10", {"pwsh", "powershell"}, {"PowerShell", "powershell", ""}},
      {"windows, neither, system copy", {{"systemroot", root.path().string()}}, "Windows 10", {},
       {"PowerShell", systemPs, ""}},
      {"windows, nothing at all", {{"SystemRoot", (root / "none").string()}}, "Windows 10", {},
       {"No clipboard: PowerShell was not found on the PATH.", "", ""}},
      {"windows ignores displays", {{"DISPLAY", ":0"}, {"SystemRoot", "/nowhere"}}, "windows", {"xclip"},
       {"No clipboard: PowerShell was not found on the PATH.", "", ""}},
      {"wsl with powershell.exe and a display",
       {{"WSL_DISTRO_NAME", "Debian"}, {"DISPLAY", ":0"}, {"WAYLAND_DISPLAY", "wayland-0"}},
       "Linux",
       {"powershell.exe", "xclip", "wl-copy", "wl-paste"},
       {"Windows' clipboard, through powershell.exe", "powershell.exe", ""}},
      {"wsl by interop", {{"WSL_INTEROP", "/run/x"}}, "Linux", {"powershell.exe"},
       {"Windows' clipboard, through powershell.exe", "powershell.exe", ""}},
      {"wsl without powershell.exe goes on", {{"WSL_DISTRO_NAME", "Debian"}, {"DISPLAY", ":0"}},
       "Linux", {"xclip"}, {"xclip", "xclip", "xclip"}},
      {"wayland", {{"WAYLAND_DISPLAY", "wayland-0"}}, "Linux", {"wl-copy", "wl-paste", "setsid"},
       {"wl-clipboard", "wl-paste", "setsid"}},
      {"wayland without setsid", {{"WAYLAND_DISPLAY", "wayland-0"}}, "Linux", {"wl-copy", "wl-paste"},
       {"wl-clipboard", "wl-paste", "wl-copy"}},
      {"xwayland", {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}}, "Linux",
       {"wl-paste", "xclip", "setsid"}, {"xclip", "xclip", "setsid"}},
      {"x11 without setsid", {{"DISPLAY", ":0"}}, "Linux", {"xclip"}, {"xclip", "xclip", "xclip"}},
      {"wayland, no tools",
       {{"WAYLAND_DISPLAY", "wayland-0"}, {"DISPLAY", ":0"}},
       "Linux",
       {},
       {"No clipboard: this is a Wayland session and wl-paste/wl-copy are not installed (the "
        "wl-clipboard package).",
        "", ""}},
      {"x11, no xclip", {{"DISPLAY", ":0"}}, "Linux", {"xsel"},
       {"No clipboard: xclip is not installed (xsel moves only text).", "", ""}},
      {"mac", {}, "Mac OS X", {"xclip"},
       {"No clipboard: the Shell does not reach the macOS clipboard yet.", "", ""}},
      {"blank displays", {{"WAYLAND_DISPLAY", "  "}, {"DISPLAY", ""}}, "Linux", {"xclip", "wl-copy", "wl-paste"},
       {noDisplay, "", ""}},
      {"blank wsl variables", {{"WSL_DISTRO_NAME", " "}, {"WSL_INTEROP", ""}}, "Linux",
       {"powershell.exe"}, {noDisplay, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Chosen got = choose(c.env, c.os, c.programs);
    EXPECT_EQ(got.name, c.want.name);
    EXPECT_EQ(got.program, c.want.program);
    EXPECT_EQ(got.writer, c.want.writer);
  }
}

TEST(ClipboardsTest, FallbackComesLast) {
  class Named : public Clipboard {
   public:
    const std::string& name() const override { return name_; }
    Clipped read() override { return Clipped::Empty{}; }
    void write(const Picture&) override {}
    std::string name_ = "fallback";
  };
  auto fallback = [] { return std::make_shared<Named>(); };
  EXPECT_EQ(choose({}, "Linux", {}, fallback).name, "fallback");
  EXPECT_EQ(choose({{"DISPLAY", ":0"}}, "Linux", {"xclip"}, fallback).name, "xclip");
  EXPECT_EQ(choose({{"SystemRoot", "/nowhere"}}, "Windows 10", {}, fallback).name, "fallback");
  EXPECT_EQ(choose({}, "Linux", {}, [] { return nullptr; }).name.substr(0, 13), "No clipboard:");
}

TEST(ClipboardsTest, IsWslTable) {
  EXPECT_TRUE(Clipboards::isWsl({{"WSL_DISTRO_NAME", "Ubuntu"}}));
  EXPECT_TRUE(Clipboards::isWsl({{"WSL_INTEROP", "/run/WSL/1_interop"}}));
  EXPECT_FALSE(Clipboards::isWsl({{"WSL_DISTRO_NAME", " \t"}}));
  EXPECT_FALSE(Clipboards::isWsl({}));
}

TEST(ClipboardsTest, OnPathTriesSuffixesAndReadsPath) {
  test::TempDir dir;
  fs::create_directories(dir / "tools");
  test::writeProgram(dir / "tools/xclip.exe", "");
  test::writeProgram(dir / "tools/wl-copy.cmd", "#!/bin/sh\n");
  std::string tools = (dir / "tools").string();
  EXPECT_TRUE(Clipboards::onPath("xclip", {{"PATH", tools}}, false));
  EXPECT_TRUE(Clipboards::onPath("wl-copy", {{"Path", tools}}, true));
  EXPECT_FALSE(Clipboards::onPath("wl-paste", {{"PATH", tools}}, false));
  EXPECT_FALSE(Clipboards::onPath("xclip", {{"PATH", ""}}, false));
  EXPECT_EQ(Clipboards::pathOf({{"Path", "C:\\Tools"}}), "C:\\Tools");
  EXPECT_EQ(Clipboards::pathOf({}), "");
}

TEST(ClipboardsTest, UriListPaths) {
  EXPECT_EQ(Clipboards::paths("file:///tmp/a%20b.png\r\n\r\n# a comment\nhttp://x/y.png\n"),
            std::vector<std::string>{"/tmp/a b.png"});
  EXPECT_EQ(Clipboards::paths("  file:///a.png  \rfile:///b/c.txt"),
            (std::vector<std::string>{"/a.png", "/b/c.txt"}));
  EXPECT_EQ(Clipboards::paths("file://otherhost/etc/passwd\nfile:///x?y\nfile:///%zz"),
            std::vector<std::string>{});
  EXPECT_EQ(Clipboards::paths(""), std::vector<std::string>{});
}

TEST(ClipboardsTest, OutputNeedsExitCodeZero) {
  TableRunner runner;
  runner.answers["good"] = {0, "bytes"};
  runner.answers["bad"] = {2, "partial"};
  EXPECT_EQ(Clipboards::output(runner, {"good"}), "bytes");
  EXPECT_EQ(Clipboards::output(runner, {"bad"}), std::nullopt);
}

// The real runner, with stub programs on PATH.
struct ProcessesTest : ::testing::Test {
  test::TempDir dir;
  fs::path stubs = dir / "stubs";
  std::unique_ptr<test::EnvGuard> path;
  void SetUp() override {
    fs::create_directories(stubs);
    path = std::make_unique<test::EnvGuard>("PATH", stubs.string() + ":/usr/bin:/bin");
  }
};

TEST_F(ProcessesTest, InputArrivesExactlyAndExitCodesPassThrough) {
  test::writeProgram(stubs / "keep", "#!/bin/sh\ncat > \"$1\"\nexit 6\n");
  test::writeProgram(stubs / "say", "#!/bin/sh\nprintf 'out'\n");
  Clipboards::Processes runner;
  std::string input = test::pngBytes() + std::string(1 << 20, '\xee');
  auto ran = runner.run({"keep", (dir / "got").string()}, input, false);
  EXPECT_EQ(ran.exitCode, 6);
  EXPECT_TRUE(test::readFile(dir / "got") == input);
  EXPECT_EQ(runner.run({"say"}, std::nullopt, true).output, "out");
  // Not captured: empty, whatever the program writes.
  EXPECT_EQ(runner.run({"say"}, std::nullopt, false).output, "");
}

TEST_F(ProcessesTest, ASleeperIsNamedAndReaped) {
  test::writeProgram(stubs / "sleeper", "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 30\n");
  Clipboards::Processes runner(400ms);
  try {
    runner.run({"sleeper", (dir / "pid").string()}, std::nullopt, true);
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "sleeper did not answer.");
  }
  pid_t pid = std::stoi(test::readFile(dir / "pid"));
  EXPECT_EQ(::kill(pid, 0), -1);
}

TEST_F(ProcessesTest, OnlyTheFoundFileRunsNeverOneInTheCurrentDirectory) {
  test::writeProgram(stubs / "xclip", "#!/bin/sh\nprintf stub\n");
  fs::create_directories(dir / "here");
  test::writeProgram(dir / "here/xclip", "#!/bin/sh\nprintf here\n");
  test::writeProgram(dir / "here/lonely", "#!/bin/sh\nprintf here\n");
  test::EnvGuard blankFirst("PATH", ":" + stubs.string() + ":/usr/bin:/bin");
  auto old = fs::current_path();
  fs::current_path(dir / "here");
  Clipboards::Processes runner;
  std::string direct, behindSetsid;
  std::optional<std::string> lonely;
  try {
    direct = runner.run({"xclip"}, std::nullopt, true).output;
    behindSetsid = runner.run({"setsid", "xclip"}, std::nullopt, true).output;
    runner.run({"lonely"}, std::nullopt, true);
  } catch (const LumedaException& e) {
    lonely = e.what();
  }
  fs::current_path(old);
  EXPECT_EQ(direct, "stub");
  EXPECT_EQ(behindSetsid, "stub");
  EXPECT_EQ(lonely, "Cannot run program \"lonely\": No such file or directory.");
}

TEST(PictureReadsTest, PreferenceTable) {
  struct Case {
    std::string what;
    std::map<std::string, Clipboards::Runner::Ran> answers;
    Clipped want;
    std::vector<std::string> ran;  // when not empty, exactly these commands
  };
  auto wl = [](const std::string& rest) { return "wl-paste " + rest; };
  const std::string list = wl("--list-types");
  const Case cases[] = {
      {"bmp and jpeg read as jpeg",
       {{list, {0, "image/bmp\nimage/jpeg\n"}},
        {wl("--no-newline --type image/jpeg"), {0, test::jpegBytes()}},
        {wl("--no-newline --type image/bmp"), {0, test::bmpBytes()}}},
       Clipped::Image{Picture(test::jpegBytes(), "image/jpeg")},
       {}},
      {"png beside html reads as png",
       {{list, {0, "text/html\nimage/png\n"}}, {wl("--no-newline --type image/png"), {0, test::pngBytes()}}},
       Clipped::Image{Picture(test::pngBytes(), "image/png")},
       {}},
      {"the bytes decide the type",
       {{list, {0, "image/jpeg\n"}}, {wl("--no-newline --type image/jpeg"), {0, test::pngBytes()}}},
       Clipped::Image{Picture(test::pngBytes(), "image/png")},
       {}},
      {"an empty png falls through to text",
       {{list, {0, "image/png\ntext/plain\n"}},
        {wl("--no-newline --type image/png"), {0, ""}},
        {wl("--no-newline"), {0, "words"}}},
       Clipped::Text{"words"},
       {}},
      {"no picture bytes fall through",
       {{list, {0, "image/png\nUTF8_STRING\n"}},
        {wl("--no-newline --type image/png"), {0, "<html>not a picture</html>"}},
        {wl("--no-newline"), {0, "w"}}},
       Clipped::Text{"w"},
       {}},
      {"a failed picture falls through to files",
       {{list, {0, "image/png\ntext/uri-list\n"}},
        {wl("--no-newline --type text/uri-list"), {0, "file:///a.png\nfile:///b%20c.pdf\n"}}},
       Clipped::Files{{"/a.png", "/b c.pdf"}},
       {}},
      {"a uri list of web addresses falls through to text",
       {{list, {0, "text/uri-list\ntext/plain\n"}},
        {wl("--no-newline --type text/uri-list"), {0, "https://example.com/x.png\n"}},
        {wl("--no-newline"), {0, "https://example.com/x.png"}}},
       Clipped::Text{"https://example.com/x.png"},
       {}},
      {"html alone reads through wl-paste's own choice",
       {{list, {0, "text/html\n"}}, {wl("--no-newline"), {0, "<b>hi</b>"}}},
       Clipped::Text{"<b>hi</b>"},
       {list, wl("--no-newline")}},
      {"empty text is text", {{list, {0, "STRING\n"}}, {wl("--no-newline"), {0, ""}}}, Clipped::Text{""}, {}},
      {"no listing", {}, Clipped::Empty{}, {list}},
      {"nothing usable", {{list, {0, "application/x-thing\n"}}}, Clipped::Empty{}, {list}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto runner = std::make_shared<TableRunner>();
    runner->answers = c.answers;
    EXPECT_EQ(WaylandClipboard(runner, {"setsid"}).read(), c.want);
    if (!c.ran.empty()) {
      EXPECT_EQ(runner->lines(), c.ran);
    }
  }
}

TEST(PictureReadsTest, X11Table) {
  auto x = [](const std::string& target) { return "xclip -selection clipboard -t " + target + " -o"; };
  struct Case {
    std::string what;
    std::map<std::string, Clipboards::Runner::Ran> answers;
    Clipped want;
  };
  const Case cases[] = {
      {"gif", {{x("TARGETS"), {0, "TARGETS\nimage/gif\nimage/webp\n"}}, {x("image/gif"), {0, "GIF89a" + std::string(20, 'g')}}},
       Clipped::Image{Picture("GIF89a" + std::string(20, 'g'), "image/gif")}},
      {"webp kept as webp", {{x("TARGETS"), {0, "image/webp\n"}}, {x("image/webp"), {0, test::webpBytes()}}},
       Clipped::Image{Picture(test::webpBytes(), "image/webp")}},
      {"files", {{x("TARGETS"), {0, "text/uri-list\nUTF8_STRING\n"}}, {x("text/uri-list"), {0, "file:///x/y.png\r\n"}}},
       Clipped::Files{{"/x/y.png"}}},
      {"only STRING", {{x("TARGETS"), {0, "TARGETS\nSTRING\n"}}, {x("STRING"), {0, "plain"}}}, Clipped::Text{"plain"}},
      {"UTF8_STRING first",
       {{x("TARGETS"), {0, "text/plain\nSTRING\nUTF8_STRING\n"}}, {x("UTF8_STRING"), {0, "é"}}, {x("STRING"), {0, "e"}}},
       Clipped::Text{"é"}},
      {"only compound text", {{x("TARGETS"), {0, "TARGETS\nCOMPOUND_TEXT\n"}}}, Clipped::Empty{}},
      {"text target that fails", {{x("TARGETS"), {0, "STRING\n"}}}, Clipped::Empty{}},
      {"no targets", {}, Clipped::Empty{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto runner = std::make_shared<TableRunner>();
    runner->answers = c.answers;
    EXPECT_EQ(XClipboard(runner, {}).read(), c.want);
  }
}

TEST(PictureReadsTest, WritersOfferTheTypeAndReportRefusals) {
  auto runner = std::make_shared<TableRunner>();
  runner->answers["setsid wl-copy --type image/webp"] = {0, ""};
  WaylandClipboard(runner, {"setsid"}).write(Picture(test::webpBytes(), "image/webp"));
  EXPECT_EQ(runner->lines().back(), "setsid wl-copy --type image/webp");
  EXPECT_TRUE(runner->inputs.back() == test::webpBytes());
  try {
    XClipboard(runner, {}).write(Picture(test::pngBytes(), "image/png"));
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "xclip could not take the picture.");
  }
  EXPECT_EQ(runner->lines().back(), "xclip -selection clipboard -t image/png -i");
  try {
    WaylandClipboard(runner, {}).write(Picture(test::pngBytes(), "image/png"));
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "wl-copy could not take the picture.");
  }
}

TEST(PictureReadsTest, HugePicturesAreRefused) {
  auto runner = std::make_shared<TableRunner>();
  std::string huge = test::pngBytes() + std::string(Clipboards::MAX_PICTURE, 'x');
  runner->answers["wl-paste --list-types"] = {0, "image/png\n"};
  runner->answers["wl-paste --no-newline --type image/png"] = {0, huge};
  try {
    WaylandClipboard(runner, {}).read();
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "wl-paste gave more than 64 MiB, which the Shell does not take.");
  }
}

}  // namespace
}  // namespace lumeda
