#pragma once
// A private X server (Xvfb on a display it picks itself) and a Wayland
// compositor (weston's X11 back end inside that server, since its headless
// back end offers no seat for the clipboard tools). Both are stopped by
// their own process ids; clipboard owners end with them.

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "proc/ChildProcess.h"
#include "proc/ProgramPath.h"
#include "support/TestSupport.h"

namespace lumeda::test {

class Display {
 public:
  // Nothing when Xvfb (or, for Wayland, weston and wl-clipboard) is missing
  // or does not come up.
  static std::unique_ptr<Display> start(bool wayland) {
    auto env = Platform::environment();
    for (const char* p : {"Xvfb", "xclip"})
      if (!ProgramPath::find(p, env, false)) return nullptr;
    if (wayland)
      for (const char* p : {"weston", "wl-copy", "wl-paste"})
        if (!ProgramPath::find(p, env, false)) return nullptr;
    auto d = std::unique_ptr<Display>(new Display());
    if (!d->startX() || (wayland && !d->startWeston())) return nullptr;
    return d;
  }

  ~Display() {
    stop(weston_);
    stop(xvfb_);
  }

  const std::string& display() const { return display_; }
  const std::string& socket() const { return socket_; }
  std::string runtimeDir() const { return (dir_ / "run").string(); }

 private:
  Display() = default;

  static void stop(std::optional<ChildProcess>& p) {
    if (!p) return;
    ::kill(p->pid(), SIGTERM);
    if (!p->waitFor(std::chrono::seconds(5))) {
      ::kill(p->pid(), SIGKILL);
      p->waitFor(std::chrono::seconds(5));
    }
    p.reset();
  }

  template <class Ready>
  static bool waitUntil(Ready ready) {
    for (int i = 0; i < 200; ++i) {
      if (ready()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  bool startX() {
    auto number = dir_ / "display";
    ChildProcess::Options o;
    o.argv = {"/bin/sh", "-c",
              "exec Xvfb -displayfd 3 -nolisten tcp 3>'" + number.string() + "'"};
    o.out = o.err = ChildProcess::Stream::DISCARD;
    xvfb_.emplace(ChildProcess::start(o));
    if (!waitUntil([&] { return readFile(number).find('\n') != std::string::npos; })) return false;
    display_ = ":" + readFile(number).substr(0, readFile(number).find('\n'));
    return true;
  }

  bool startWeston() {
    std::filesystem::create_directories(dir_ / "run");
    ::chmod((dir_ / "run").c_str(), 0700);
    socket_ = "lumeda-test-" + std::to_string(::getpid());
    ChildProcess::Options o;
    o.argv = {"weston", "--backend=x11-backend.so", "--use-pixman", "--socket=" + socket_,
              "--idle-time=0"};
    o.environment = std::vector<std::string>{"DISPLAY=" + display_, "XDG_RUNTIME_DIR=" + runtimeDir(),
                                             "PATH=/usr/bin:/bin", "HOME=" + dir_.path().string()};
    o.out = o.err = ChildProcess::Stream::DISCARD;
    weston_.emplace(ChildProcess::start(o));
    struct stat st {};
    return waitUntil([&] { return ::stat((dir_ / "run" / socket_).c_str(), &st) == 0 && S_ISSOCK(st.st_mode); });
  }

  TempDir dir_;
  std::optional<ChildProcess> xvfb_, weston_;
  std::string display_, socket_;
};

}  // namespace lumeda::test
