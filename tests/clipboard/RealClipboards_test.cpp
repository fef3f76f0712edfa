// The X11 and Wayland clipboards against the real tools on private displays.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/LumedaException.h"
#include "clipboard/ClipboardStubs.h"
#include "clipboard/Clipboards.h"
#include "clipboard/Displays.h"
#include "clipboard/WaylandClipboard.h"
#include "clipboard/XClipboard.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs a shell command line with the test's environment, its output kept
// from the test's own streams (a clipboard owner would hold them).
std::string shell(const std::string& command) {
  test::TempDir dir;
  std::string line = "(" + command + ") > '" + (dir / "out").string() + "' 2>/dev/null </dev/null";
  EXPECT_EQ(std::system(line.c_str()), 0) << command;
  return test::readFile(dir / "out");
}

// Clipboard owners are the processes the tools leave behind; ours are those
// whose environment names our display.
std::vector<pid_t> owners(const std::string& tool, const std::string& variable) {
  std::vector<pid_t> out;
  std::unique_ptr<DIR, int (*)(DIR*)> proc(::opendir("/proc"), ::closedir);
  while (dirent* e = ::readdir(proc.get())) {
    pid_t pid = std::atoi(e->d_name);
    if (pid <= 0 || pid == ::getpid()) continue;
    std::string comm = test::readFile("/proc/" + std::string(e->d_name) + "/comm");
    if (comm != tool + "\n") continue;
    std::string env = test::readFile("/proc/" + std::string(e->d_name) + "/environ");
    if (env.find(std::string(1, '\0') + variable + std::string(1, '\0')) != std::string::npos ||
        env.starts_with(variable + std::string(1, '\0')))
      out.push_back(pid);
  }
  return out;
}

// Nothing the Shell had open may stay open in a clipboard owner.
void expectNothingOfOurs(pid_t owner, const fs::path& marker) {
  fs::path fds = "/proc/" + std::to_string(owner) + "/fd";
  std::error_code ec;
  for (const auto& fd : fs::directory_iterator(fds, ec)) {
    std::string target = fs::read_symlink(fd.path(), ec).string();
    SCOPED_TRACE(fd.path().string() + " -> " + target);
    EXPECT_NE(target, marker.string());
    int n = std::stoi(fd.path().filename().string());
    if (n == 1 || n == 2) {
      EXPECT_EQ(target, "/dev/null");
    }
  }
}

struct RealClipboard : ::testing::Test {
  std::unique_ptr<test::Display> display;
  std::vector<std::unique_ptr<test::EnvGuard>> env;
  test::TempDir dir;
  std::shared_ptr<Clipboard> clipboard;
  bool wayland = false;

  void start(bool onWayland) {
    wayland = onWayland;
    display = test::Display::start(wayland);
    if (!display) GTEST_SKIP() << "Xvfb, xclip, weston or wl-clipboard is missing";
    env.push_back(std::make_unique<test::EnvGuard>("DISPLAY", display->display()));
    if (wayland) {
      env.push_back(std::make_unique<test::EnvGuard>("WAYLAND_DISPLAY", display->socket()));
      env.push_back(std::make_unique<test::EnvGuard>("XDG_RUNTIME_DIR", display->runtimeDir()));
    } else {
      env.push_back(std::make_unique<test::EnvGuard>("WAYLAND_DISPLAY", std::nullopt));
    }
    auto choice = Clipboards::find();
    ASSERT_TRUE(choice.clipboard()) << choice.failure()->message();
    clipboard = choice.clipboard();
    EXPECT_EQ(clipboard->name(), wayland ? "wl-clipboard" : "xclip");
  }

  // Puts the bytes on the clipboard with the tool itself, and waits until
  // the new owner offers them (xclip takes the selection after it forks).
  void put(const std::string& type, const std::string& bytes) {
    test::writeFile(dir / "put", bytes);
    std::string file = "'" + (dir / "put").string() + "'";
    shell(wayland ? "wl-copy --type '" + type + "' < " + file
                  : "xclip -selection clipboard -t '" + type + "' -i " + file);
    waitOffered(type);
  }
  void waitOffered(const std::string& type) {
    std::string list = wayland ? "wl-paste --list-types" : "xclip -selection clipboard -t TARGETS -o";
    for (int i = 0; i < 100; ++i) {
      test::TempDir out;
      std::string line = list + " > '" + (out / "types").string() + "' 2>/dev/null </dev/null";
      if (std::system(line.c_str()) == 0 && test::readFile(out / "types").find(type) != std::string::npos)
        return;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << type << " was not offered";
  }
  std::string get(const std::string& type) {
    return wayland ? "wl-paste --no-newline --type " + type
                   : "xclip -selection clipboard -t " + type + " -o";
  }

  void readsBack() {
    std::string png = test::pngBytes() + std::string(3000, '\x7f');
    put("image/png", png);
    EXPECT_EQ(clipboard->read(), Clipped(Clipped::Image{Picture(png, "image/png")}));

    put("text/plain;charset=utf-8", "héllo\nworld");
    EXPECT_EQ(clipboard->read(), Clipped(Clipped::Text{"héllo\nworld"}));

    put("text/uri-list", "file:///tmp/a.png\r\nfile:///tmp/b%20c.pdf\r\n");
    EXPECT_EQ(clipboard->read(), Clipped(Clipped::Files{{"/tmp/a.png", "/tmp/b c.pdf"}}));
  }

  void writesPictures() {
    // A descriptor of ours without close-on-exec, to see that no owner keeps it.
    fs::path marker = dir / "marker";
    test::writeFile(marker, "");
    int leaky = ::open(marker.c_str(), O_RDONLY);
    auto started = Clock::now();
    clipboard->write(Picture(test::webpBytes(), "image/webp"));
    auto took = Clock::now() - started;
    EXPECT_LT(took, std::chrono::seconds(2));
    std::string variable = wayland ? "WAYLAND_DISPLAY=" + display->socket() : "DISPLAY=" + display->display();
    auto left = owners(wayland ? "wl-copy" : "xclip", variable);
    EXPECT_FALSE(left.empty());
    for (pid_t owner : left) expectNothingOfOurs(owner, marker);
    ::close(leaky);
    waitOffered("image/webp");
    EXPECT_TRUE(shell(get("image/webp")) == test::webpBytes());
    EXPECT_EQ(clipboard->read(), Clipped(Clipped::Image{Picture(test::webpBytes(), "image/webp")}));
  }
};

TEST_F(RealClipboard, X11ReadsPicturesTextAndFiles) {
  start(false);
  if (!clipboard) return;
  readsBack();
}

TEST_F(RealClipboard, X11WritesAndLeavesNothingOfOursBehind) {
  start(false);
  if (!clipboard) return;
  writesPictures();
}

TEST_F(RealClipboard, X11WriterBehindSetsidReportsADeadDisplay) {
  start(false);
  if (!clipboard) return;
  test::EnvGuard dead("DISPLAY", ":31999");
  XClipboard x(Clipboards::PROCESSES(), {"setsid"});
  try {
    x.write(Picture(test::pngBytes(), "image/png"));
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_STREQ(e.what(), "xclip could not take the picture.");
  }
  EXPECT_EQ(x.read(), Clipped(Clipped::Empty{}));
}

TEST_F(RealClipboard, WaylandReadsPicturesTextAndFiles) {
  start(true);
  if (!clipboard) return;
  readsBack();
}

TEST_F(RealClipboard, WaylandWritesAndLeavesNothingOfOursBehind) {
  start(true);
  if (!clipboard) return;
  writesPictures();
}

}  // namespace
}  // namespace lumeda
