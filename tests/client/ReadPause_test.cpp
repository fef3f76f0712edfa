// The work a thread asks to be done before its stream reader waits: the
// innermost pause of the thread runs, another thread's never does.

#include "client/ReadPause.h"

#include <gtest/gtest.h>

#include <thread>

namespace lumeda {
namespace {

TEST(ReadPause, TheInnermostPauseOfTheThreadRuns) {
  ReadPause::reached();  // none installed: nothing happens
  int outer = 0, inner = 0;
  {
    ReadPause a([&] { ++outer; });
    ReadPause::reached();
    {
      ReadPause b([&] { ++inner; });
      ReadPause::reached();
      std::thread([] { ReadPause::reached(); }).join();
    }
    ReadPause::reached();
  }
  ReadPause::reached();
  EXPECT_EQ(outer, 2);
  EXPECT_EQ(inner, 1);
}

}  // namespace
}  // namespace lumeda
