#include <gtest/gtest.h>

#include "base/Json.h"
#include "localcmd/Answer.h"
#include "localcmd/Approval.h"
#include "localcmd/DeviceReport.h"
#include "localcmd/RunRequest.h"

namespace lumeda {
namespace {

TEST(Approval, OnceAndDeclinedAreSingleValuesAndPatternsCompareByText) {
  EXPECT_EQ(Approval::once(), Approval(Approval::Once{}));
  EXPECT_EQ(Approval::declined(), Approval::declined());
  EXPECT_NE(Approval::once(), Approval::declined());
  EXPECT_EQ(Approval::pattern("^ls\\b"), Approval::pattern("^ls\\b"));
  EXPECT_NE(Approval::pattern("^ls\\b"), Approval::pattern("^ls"));
  EXPECT_NE(Approval::pattern(""), Approval::once());

  ASSERT_NE(Approval::pattern("^git\\b").asPattern(), nullptr);
  EXPECT_EQ(Approval::pattern("^git\\b").asPattern()->pattern, "^git\\b");
  EXPECT_EQ(Approval::once().asPattern(), nullptr);
  EXPECT_TRUE(Approval::declined().isDeclined());
  EXPECT_TRUE(Approval::once().isOnce());
}

TEST(RunRequest, ComparesOverAllFields) {
  RunRequest a{"ls", "/tmp", 5, false, "look"};
  RunRequest b = a;
  EXPECT_EQ(a, b);
  b.reason = std::nullopt;
  EXPECT_NE(a, b);
  b = a;
  b.dangerous = true;
  EXPECT_NE(a, b);
}

TEST(Answer, BodyHoldsExactlyOneMember) {
  JsonNode result = Json::obj();
  result["exitCode"] = 0;
  EXPECT_EQ(Json::write(Answer::done(result).body()), R"({"result":{"exitCode":0}})");
  EXPECT_EQ(Json::write(Answer::failed("No command was given.").body()),
            R"({"error":"No command was given."})");
}

class SilentReport : public DeviceReport {
 public:
  void error(const std::string&) override {}
  void notice(const std::string&) override {}
  void ran(const RunRequest&, const RunResult&, const std::string&) override {}
  void refused(const RunRequest&, const std::string&) override {}
};

TEST(DeviceReport, RunningMayBeLeftOut) {
  SilentReport report;
  DeviceReport& base = report;
  EXPECT_NO_THROW(base.running(RunRequest{"ls", {}, {}, false, {}}, "auto"));
}

}  // namespace
}  // namespace lumeda
