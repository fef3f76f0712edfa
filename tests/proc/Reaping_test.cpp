// Every child is collected by someone: the part that waits for it, or the
// process's one reaper once nobody does. None is left a zombie, and the
// reaper never takes a child from the part that waits for it.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "base/Children.h"
#include "proc/ChildProcess.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using namespace std::chrono_literals;

ChildProcess start(const std::string& script) {
  ChildProcess::Options o;
  o.argv = {"/bin/sh", "-c", script};
  o.out = ChildProcess::Stream::DISCARD;
  o.err = ChildProcess::Stream::DISCARD;
  return ChildProcess::start(o);
}

bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 400; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(25ms);
  }
  return done();
}

bool isChild(pid_t pid) {
  for (pid_t c : Children::list())
    if (c == pid) return true;
  return false;
}

TEST(Reaping, AChildNobodyWaitsForIsCollectedOnceItEnds) {
  struct Case {
    const char* name;
    const char* script;
    bool endedFirst;
  } cases[] = {
      {"dropped while it runs", "sleep 0.3", false},
      {"dropped after it ended, unseen", "exit 3", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pid_t pid;
    {
      ChildProcess child = start(c.script);
      pid = child.pid();
      if (c.endedFirst) {
        ASSERT_TRUE(eventually([&] { return test::zombieChild(pid); }));
      }
    }
    EXPECT_TRUE(eventually([&] { return !isChild(pid); })) << "left a zombie";
  }
}

TEST(Reaping, TheReaperLeavesAWaitedChildToItsOwner) {
  // Something was handed to the reaper, so it is running.
  { ChildProcess dropped = start("exit 0"); }
  Children::adoptOrphans();
  ChildProcess owned = start("exit 7");
  // Ended and not collected yet: the reaper has had many looks at it.
  ASSERT_TRUE(eventually([&] { return test::zombieChild(owned.pid()); }));
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(test::zombieChild(owned.pid()));
  ASSERT_TRUE(owned.waitFor(10s));
  EXPECT_EQ(owned.exitCode(), 7);
  EXPECT_FALSE(isChild(owned.pid()));
}

}  // namespace
}  // namespace lumeda
