#include "base/Children.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "base/Background.h"

namespace lumeda {

namespace {

std::mutex& lock() {
  static std::mutex m;
  return m;
}

std::set<pid_t>& owned() {
  static std::set<pid_t> pids;
  return pids;
}

// The state letter of /proc/<pid>/stat, after the parenthesised name (which
// may itself hold ") ").
char stateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  size_t close = stat.rfind(") ");
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

}  // namespace

std::unique_lock<std::mutex> Children::hold() { return std::unique_lock(lock()); }

void Children::own(pid_t pid) { owned().insert(pid); }

void Children::release(pid_t pid) {
  std::lock_guard guard(lock());
  owned().erase(pid);
}

std::vector<pid_t> Children::list() {
  std::vector<pid_t> out;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
    std::ifstream in(task.path() / "children");
    for (pid_t pid; in >> pid;) out.push_back(pid);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<pid_t> Children::reapOrphans() {
  std::vector<pid_t> reaped;
  for (pid_t pid : list()) {
    if (stateOf(pid) != 'Z') continue;
    std::lock_guard guard(lock());
    if (owned().contains(pid)) continue;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) reaped.push_back(pid);
  }
  return reaped;
}

void Children::adoptOrphans() {
  static std::atomic<bool> started{false};
  if (started.exchange(true)) return;
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
  // Orphans end at any time; a second's delay before one is collected is
  // harmless, and the look costs one small read per child.
  Background::start("lumeda-shell-reaper", [](std::stop_token) {
    for (;;) {
      reapOrphans();
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
  }).detach();
}

}  // namespace lumeda
