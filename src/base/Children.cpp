#include "base/Children.h"

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "base/Background.h"

namespace lumeda {

namespace {

// Orphans end at any time; a second's delay before one is collected is
// harmless, and the look costs one small read per child. A child let go by
// its starter is looked at more often for a while, as its starter would have
// collected it at once; one that runs on (a clipboard's owner) is then looked
// at as seldom as orphans.
constexpr auto ORPHAN_LOOK = std::chrono::seconds(1);
constexpr auto ABANDONED_LOOK = std::chrono::milliseconds(50);
constexpr auto ABANDONED_WHILE = std::chrono::seconds(2);

struct State {
  std::mutex lock;
  std::condition_variable_any changed;
  std::set<pid_t> owned;
  std::set<pid_t> abandoned;
  bool adopting = false;
  bool reaping = false;
  std::chrono::steady_clock::time_point lastAbandoned{};
  uint64_t handedOver = 0;
  // Last, so it is joined before the rest goes.
  Threads reaper;

  static State& get() {
    static State state;
    return state;
  }
};

// The state letter of /proc/<pid>/stat, after the parenthesised name (which
// may itself hold ") ").
char stateOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  std::getline(in, stat);
  size_t close = stat.rfind(") ");
  return close == std::string::npos || close + 2 >= stat.size() ? '?' : stat[close + 2];
}

// With the lock held: collects `pid` if it ended, without blocking; true once
// the child is gone (collected now, or no such child any more).
bool collectNow(pid_t pid, int& status) {
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r == pid || (r < 0 && errno == ECHILD);
}

void collectAbandoned(State& s) {
  std::lock_guard guard(s.lock);
  for (auto it = s.abandoned.begin(); it != s.abandoned.end();) {
    int status = 0;
    it = collectNow(*it, status) ? s.abandoned.erase(it) : std::next(it);
  }
}

void reap(std::stop_token token) {
  State& s = State::get();
  while (!token.stop_requested()) {
    collectAbandoned(s);
    bool adopting;
    {
      std::lock_guard guard(s.lock);
      adopting = s.adopting;
    }
    if (adopting) Children::reapOrphans();
    std::unique_lock guard(s.lock);
    const bool recent = !s.abandoned.empty() &&
                        std::chrono::steady_clock::now() - s.lastAbandoned < ABANDONED_WHILE;
    const auto look = recent ? ABANDONED_LOOK : std::chrono::milliseconds(ORPHAN_LOOK);
    // Woken early by a child let go, or by the end of the process.
    const uint64_t before = s.handedOver;
    s.changed.wait_for(guard, token, look, [&] { return s.handedOver != before; });
  }
}

// With the lock held: the reaper runs from the first call on.
void startReaper(State& s) {
  if (s.reaping) return;
  s.reaping = true;
  s.reaper.start("lumeda-shell-reaper", reap, Background::ignoreFailure);
}

}  // namespace

std::unique_lock<std::mutex> Children::hold() { return std::unique_lock(State::get().lock); }

void Children::own(pid_t pid) { State::get().owned.insert(pid); }

std::optional<int> Children::collect(pid_t pid) {
  State& s = State::get();
  std::lock_guard guard(s.lock);
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r != pid) return std::nullopt;
  s.owned.erase(pid);
  return status;
}

void Children::abandon(pid_t pid) {
  State& s = State::get();
  {
    std::lock_guard guard(s.lock);
    s.owned.erase(pid);
    s.abandoned.insert(pid);
    s.lastAbandoned = std::chrono::steady_clock::now();
    ++s.handedOver;
    startReaper(s);
  }
  s.changed.notify_all();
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
  State& s = State::get();
  std::vector<pid_t> reaped;
  for (pid_t pid : list()) {
    if (stateOf(pid) != 'Z') continue;
    std::lock_guard guard(s.lock);
    if (s.owned.contains(pid)) continue;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      s.abandoned.erase(pid);
      reaped.push_back(pid);
    }
  }
  return reaped;
}

void Children::adoptOrphans() {
  State& s = State::get();
  std::lock_guard guard(s.lock);
  if (s.adopting) return;
  if (::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) return;
  s.adopting = true;
  startReaper(s);
}

}  // namespace lumeda
