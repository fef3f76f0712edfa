#include "clipboard/WindowsClipboard.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>

#include "base/Base64.h"
#include "base/LumedaException.h"
#include "clipboard/ClipboardStubs.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// The scripts as PowerShell is to run them, written out here on their own.
const char* const READ_SCRIPT =
    "Add-Type -AssemblyName System.Windows.Forms, System.Drawing\n"
    "$c = [System.Windows.Forms.Clipboard]\n"
    "if ($c::ContainsImage()) { $m = New-Object IO.MemoryStream; $c::GetImage().Save($m, "
    "[System.Drawing.Imaging.ImageFormat]::Png); 'IMAGE:' + [Convert]::ToBase64String($m.ToArray()) }\n"
    "elseif ($c::ContainsFileDropList()) { 'FILES:' + "
    "[Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes(($c::GetFileDropList() -join \"`n\"))) }\n"
    "elseif ($c::ContainsText()) { 'TEXT:' + "
    "[Convert]::ToBase64String([Text.Encoding]::UTF8.GetBytes($c::GetText())) }\n"
    "else { 'EMPTY:' }";

std::string writeScript(const std::string& path) {
  return "Add-Type -AssemblyName System.Windows.Forms, System.Drawing\n"
         "$i = [System.Drawing.Image]::FromFile('" + path + "')\n"
         "[System.Windows.Forms.Clipboard]::SetDataObject((New-Object System.Drawing.Bitmap $i), $true)\n"
         "$i.Dispose()";
}

// A PowerShell stand-in: records its words and the script it was given
// (decoded outside the Shell's code), copies the file a write names, and
// answers what the test put in place.
const char* const POWERSHELL = R"SH(#!/bin/bash
d="$STUB_DIR"
printf '%s\n' "$(basename "$0")" "$@" > "$d/argv"
# The sixth word of the command line, counting the program's own name.
printf '%s' "$5" > "$d/encoded"
printf '%s' "$5" | base64 -d | iconv -f UTF-16LE -t UTF-8 > "$d/script"
path=$(sed -n "s/^\$i = \[System.Drawing.Image\]::FromFile('\(.*\)')\$/\1/p" "$d/script" | sed "s/''/'/g")
if [ -n "$path" ]; then
  printf '%s' "$path" > "$d/path"
  stat -c %a "$path" > "$d/mode"
  cp "$path" "$d/copied"
fi
[ -f "$d/sleep" ] && exec sleep 30
[ -f "$d/answer" ] && cat "$d/answer"
exit $(cat "$d/exit" 2>/dev/null || echo 0)
)SH";

// wslpath: "-u" gives /mnt/<drive>/..., "-w" gives \\wsl$\... .
const char* const WSLPATH = R"SH(#!/bin/bash
printf '%s\n' "$2" >> "$STUB_DIR/wslpath"
{ printf '%s' "$#"; printf ' [%s]' "$@"; echo; } >> "$STUB_DIR/wslpath-argv"
if [ "$1" = -u ]; then printf '/mnt/c/%s\n' "$(printf '%s' "${2#C:\\}" | tr '\\' /)"; else printf '%s\n' "$2"; fi
)SH";

struct WindowsClipboardTest : ::testing::Test {
  test::TempDir dir;
  fs::path stubs = dir / "stubs";
  fs::path state = dir / "state";
  std::unique_ptr<test::EnvGuard> path, stubDir;
  void SetUp() override {
    fs::create_directories(stubs);
    fs::create_directories(state);
    test::writeProgram(stubs / "powershell", POWERSHELL);
    test::writeProgram(stubs / "powershell.exe", POWERSHELL);
    test::writeProgram(stubs / "wslpath", WSLPATH);
    path = std::make_unique<test::EnvGuard>("PATH", stubs.string() + ":/usr/bin:/bin");
    stubDir = std::make_unique<test::EnvGuard>("STUB_DIR", state.string());
  }
  void answer(const std::string& line, int exit = 0) {
    test::writeFile(state / "answer", line + "\r\n");
    test::writeFile(state / "exit", std::to_string(exit));
  }
  WindowsClipboard clipboard(bool wsl = false, std::chrono::milliseconds limit = 10s) {
    return WindowsClipboard(std::make_shared<Clipboards::Processes>(limit),
                            wsl ? "powershell.exe" : "powershell", wsl);
  }
};

TEST_F(WindowsClipboardTest, TheCommandLineCarriesTheScriptOnlyEncoded) {
  answer("EMPTY:");
  clipboard().read();
  EXPECT_EQ(test::readFile(state / "argv"),
            "powershell\n-NoProfile\n-NonInteractive\n-STA\n-EncodedCommand\n" +
                test::readFile(state / "encoded") + "\n");
  EXPECT_EQ(test::readFile(state / "script"), READ_SCRIPT);
  EXPECT_EQ(test::readFile(state / "argv").find("Add-Type"), std::string::npos);
  // The same Base64 as one made outside the Shell's code.
  test::writeFile(dir / "script.txt", READ_SCRIPT);
  std::string outside = "iconv -f UTF-8 -t UTF-16LE '" + (dir / "script.txt").string() +
                        "' | base64 -w0 > '" + (dir / "b64").string() + "'";
  ASSERT_EQ(std::system(outside.c_str()), 0);
  EXPECT_EQ(test::readFile(state / "encoded"), test::readFile(dir / "b64"));
  EXPECT_EQ(WindowsClipboard::command("pwsh", READ_SCRIPT).back(), test::readFile(dir / "b64"));
}

TEST_F(WindowsClipboardTest, AnswersTable) {
  struct Case {
    std::string line;
    Clipped want;
  };
  const Case cases[] = {
      {"IMAGE:" + Base64::encode(test::pngBytes()), Clipped::Image{Picture(test::pngBytes(), "image/png")}},
      {"TEXT:" + Base64::encode("héllo\r\nworld"), Clipped::Text{"héllo\r\nworld"}},
      {"TEXT:", Clipped::Text{""}},
      {"FILES:" + Base64::encode("C:\\Users\\me\\a.png\n\nC:\\b c.txt"),
       Clipped::Files{{"C:\\Users\\me\\a.png", "C:\\b c.txt"}}},
      {"EMPTY:", Clipped::Empty{}},
      {"OTHER:x", Clipped::Empty{}},
      {"TEXT:not base64!", Clipped::Empty{}},
      {"IMAGE:" + Base64::encode("no picture"), Clipped::Empty{}},
      {"", Clipped::Empty{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    answer(c.line);
    EXPECT_EQ(clipboard().read(), c.want);
  }
}

TEST_F(WindowsClipboardTest, WslConvertsEachFileWithWslpath) {
  answer("FILES:" + Base64::encode("C:\\Users\\me\\a.png\n C:\\x\\b.pdf \n"));
  EXPECT_EQ(clipboard(true).read(), Clipped(Clipped::Files{{"/mnt/c/Users/me/a.png", "/mnt/c/x/b.pdf"}}));
  EXPECT_EQ(test::readFile(state / "wslpath"), "C:\\Users\\me\\a.png\nC:\\x\\b.pdf\n");
  EXPECT_EQ(test::readFile(state / "argv").substr(0, 15), "powershell.exe\n");
  // Without wslpath the paths go unconverted.
  fs::remove(stubs / "wslpath");
  answer("FILES:" + Base64::encode("C:\\a.png"));
  EXPECT_EQ(clipboard(true).read(), Clipped(Clipped::Files{{"C:\\a.png"}}));
}

TEST_F(WindowsClipboardTest, WslNeverHandsWslpathANameThatLooksLikeAnOption) {
  struct Case {
    std::string listed;        // one line of the clipboard's file list
    std::string path;          // the path read
    std::string wslpathArgv;   // what wslpath was given ("" when not run)
  };
  const Case cases[] = {
      {"C:\\Users\\me\\a.png", "/mnt/c/Users/me/a.png", "2 [-u] [C:\\Users\\me\\a.png]\n"},
      {"-w", "-w", ""},
      {" --help ", "--help", ""},
      {"-", "-", ""},
      {"-rf C:\\x", "-rf C:\\x", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listed);
    fs::remove(state / "wslpath-argv");
    answer("FILES:" + Base64::encode(c.listed));
    EXPECT_EQ(clipboard(true).read(), Clipped(Clipped::Files{{c.path}}));
    EXPECT_EQ(fs::exists(state / "wslpath-argv") ? test::readFile(state / "wslpath-argv") : "",
              c.wslpathArgv);
  }
}

TEST_F(WindowsClipboardTest, AFailedReadNamesTheExitCode) {
  answer("", 3);
  try {
    clipboard().read();
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "PowerShell could not read the clipboard (it exited with 3).");
  }
}

TEST_F(WindowsClipboardTest, WriteHandsOverAPrivateFileAtAQuotedPathAndRemovesIt) {
  fs::create_directories(dir / "it's");
  test::EnvGuard tmp("TMPDIR", (dir / "it's").string());
  Picture picture(test::webpBytes(), "image/webp");
  auto leftovers = [&] {
    return std::distance(fs::directory_iterator(dir / "it's"), fs::directory_iterator());
  };
  answer("");
  clipboard().write(picture);
  std::string path = test::readFile(state / "path");
  EXPECT_EQ(fs::path(path).parent_path(), dir / "it's");
  EXPECT_TRUE(fs::path(path).filename().string().starts_with("lumeda-copy-"));
  EXPECT_EQ(fs::path(path).extension(), ".webp");
  EXPECT_EQ(test::readFile(state / "script"),
            writeScript(test::readFile(state / "path").replace(path.find('\''), 1, "''")));
  EXPECT_EQ(test::readFile(state / "mode"), "600\n");
  EXPECT_TRUE(test::readFile(state / "copied") == test::webpBytes());
  EXPECT_EQ(leftovers(), 0);

  answer("", 1);
  try {
    clipboard().write(picture);
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "Windows did not take the picture onto the clipboard.");
  }
  EXPECT_EQ(leftovers(), 0);

  test::writeFile(state / "sleep", "");
  try {
    clipboard(false, 500ms).write(picture);
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "powershell did not answer.");
  }
  EXPECT_EQ(leftovers(), 0);
}

TEST_F(WindowsClipboardTest, WslWritesTheWindowsFormOfThePath) {
  answer("");
  clipboard(true).write(Picture(test::pngBytes(), "image/png"));
  EXPECT_NE(test::readFile(state / "wslpath").find("lumeda-copy-"), std::string::npos);
}

TEST(WindowsQuotingTest, DoublesEverySingleQuotePowerShellKnows) {
  EXPECT_EQ(WindowsClipboard::quoted("C:\\Users\\O'Brien\\x.png"), "C:\\Users\\O''Brien\\x.png");
  EXPECT_EQ(WindowsClipboard::quoted("a\u2018b\u2019c\u201ad\u201be\u201cf"),
            "a\u2018\u2018b\u2019\u2019c\u201a\u201ad\u201b\u201be\u201cf");
  EXPECT_EQ(WindowsClipboard::quoted("plain"), "plain");
}

}  // namespace
}  // namespace lumeda
