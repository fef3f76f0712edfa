#include "update/Versions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace lumeda {
namespace {

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

TEST(Versions, CompareBothWays) {
  struct Row {
    const char* a;
    const char* b;
    int expected;  // sign of compare(a, b)
  };
  const std::vector<Row> rows = {
      {"v1.2", "1.2.0", 0},
      {"1.2.3+7", "1.2.3", 0},
      {"  1.2.3\t", "1.2.3", 0},
      {"1.2.3-rc.1", "1.2.3", -1},
      {"1.2.3-alpha", "1.2.3-alpha.1", -1},
      {"1.2.3-alpha.2", "1.2.3-alpha.10", -1},
      {"1.2.3-2", "1.2.3-alpha", -1},
      {"1.2.3-alpha", "1.2.3-beta", -1},
      {"1.2.3-alpha", "1.2.3-alphabet", -1},
      {"1.x", "1.0", 0},
      {"9999999999.1", "0.1", 0},
      {"2147483647", "2147483648", 1},
      {"V2.0", "1.0", -1},
      {"0.0.0-dev", "0.0.0", -1},
      {"0.0.0-dev", "0.0.1", -1},
      {"1.10", "1.9", 1},
      {"2", "1.99.99", 1},
      {"1.0.0-rc.1.2", "1.0.0-rc.1", 1},
      {"1.0.0-rc.1+build.9", "1.0.0-rc.1+build.1", 0},
      {"1..2", "1.0.2", 0},
      {"", "0", 0},
      {"1.0.55", "1.0.54", 1},
      {"1.0.0-rc.99999999999999999999", "1.0.0-rc.1", 1},  // too long for a number: text
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.a) + " vs " + row.b);
    EXPECT_EQ(sign(Versions::compare(row.a, row.b)), row.expected);
    EXPECT_EQ(sign(Versions::compare(row.b, row.a)), -row.expected);
  }
}

}  // namespace
}  // namespace lumeda
