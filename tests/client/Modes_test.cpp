#include "client/Modes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeda {
namespace {

TEST(ModesTest, AllListsTheCyclingOrder) {
  ASSERT_EQ(Modes::ALL.size(), 3u);
  EXPECT_EQ(Modes::ALL[0], "auto");
  EXPECT_EQ(Modes::ALL[1], "ask");
  EXPECT_EQ(Modes::ALL[2], "plan");
}

TEST(ModesTest, NamesAreComparedExactly) {
  struct Row {
    std::string mode, next, approval, server;
  };
  const std::vector<Row> rows = {
      {"auto", "ask", "auto", "DEFAULT"},
      {"ask", "plan", "ask", "DEFAULT"},
      {"plan", "auto", "ask", "PLAN"},
      {"AUTO", "ask", "ask", "DEFAULT"},
      {"PLAN", "ask", "ask", "DEFAULT"},
      {"Plan", "ask", "ask", "DEFAULT"},
      {"", "ask", "ask", "DEFAULT"},
      {"yolo", "ask", "ask", "DEFAULT"},
      {" plan", "ask", "ask", "DEFAULT"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE("mode '" + r.mode + "'");
    EXPECT_EQ(Modes::next(r.mode), r.next);
    EXPECT_EQ(Modes::approvalOf(r.mode), r.approval);
    EXPECT_EQ(Modes::serverMode(r.mode), r.server);
  }
}

}  // namespace
}  // namespace lumeda
