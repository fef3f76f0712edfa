// Work followed by its clean-up: the clean-up runs on every path, and the
// work's own failure is the one that goes on.

#include "base/Cleanup.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace lumeda {
namespace {

TEST(CleanupTest, CleansUpAfterWorkThatSucceeds) {
  int cleaned = 0;
  std::optional<std::string> got =
      withCleanUp([&] { return std::optional<std::string>("picked"); }, [&] { ++cleaned; });
  EXPECT_EQ(got, "picked");
  EXPECT_EQ(cleaned, 1);

  bool ran = false;
  withCleanUp([&] { ran = true; }, [&] { ++cleaned; });
  EXPECT_TRUE(ran);
  EXPECT_EQ(cleaned, 2);
}

TEST(CleanupTest, TheWorksFailureGoesOnAfterTheCleanUp) {
  for (bool cleanUpFails : {false, true}) {
    SCOPED_TRACE(cleanUpFails ? "clean-up fails too" : "clean-up succeeds");
    int cleaned = 0;
    auto cleanUp = [&] {
      ++cleaned;
      if (cleanUpFails) throw std::logic_error("the screen is gone");
    };
    try {
      withCleanUp([]() -> int { throw std::runtime_error("no key"); }, cleanUp);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "no key");
    }
    try {
      withCleanUp([] { throw std::runtime_error("no key"); }, cleanUp);
      ADD_FAILURE() << "no failure";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "no key");
    }
    EXPECT_EQ(cleaned, 2);
  }
}

TEST(CleanupTest, ACleanUpThatFailsAfterSuccessGoesOn) {
  EXPECT_THROW(withCleanUp([] { return 1; }, [] { throw std::logic_error("gone"); }),
               std::logic_error);
}

}  // namespace
}  // namespace lumeda
