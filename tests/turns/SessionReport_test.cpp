// Local-command reports in the session, as golden lines with colours off.

#include <gtest/gtest.h>

#include "session/SessionFixture.h"
#include "turns/SessionReport.h"

namespace lumeda {
namespace {

struct SessionReportTest : test::SessionFixture {
  std::shared_ptr<SessionLink> link;
  std::shared_ptr<SessionReport> report;
  void SetUp() override {
    SessionFixture::SetUp();
    link = std::make_shared<SessionLink>(*session);
    report = std::make_shared<SessionReport>(link);
  }
  std::vector<std::string> said() { return session->transcript.lines(false, ""); }
  static RunRequest request(std::string command) {
    return RunRequest{std::move(command), std::nullopt, std::nullopt, false, std::nullopt};
  }
  static RunResult result(int32_t exit, double seconds, bool truncated = false, bool timedOut = false) {
    RunResult r;
    r.exitCode = exit;
    r.seconds = seconds;
    r.truncated = truncated;
    r.timedOut = timedOut;
    return r;
  }
};

TEST_F(SessionReportTest, GoldenLines) {
  struct Case {
    const char* name;
    bool live;  // a live region is shown (a turn runs)
    std::function<void(SessionReport&)> act;
    std::vector<std::string> lines;
  };
  const std::string longCommand(200, 'x');
  const std::vector<Case> table = {
      {"at the prompt, approved by the rules", false,
       [](SessionReport& r) { r.ran(request("echo hi"), result(0, 0.42), "auto"); },
       {"$ echo hi", "  ⎿ exit 0 · 0.42s"}},
      {"during a turn, approved by the rules: nothing", true,
       [](SessionReport& r) { r.ran(request("echo hi"), result(0, 0.42), "auto"); }, {}},
      {"during a turn, a failure without extras: nothing", true,
       [](SessionReport& r) { r.ran(request("false"), result(1, 0.1), "auto"); }, {}},
      {"during a turn, approved by the person", true,
       [](SessionReport& r) { r.ran(request("make"), result(2, 1.5), "person"); },
       {"$ make", "  ⎿ exit 2 · 1.5s · approved"}},
      {"whole seconds keep one digit after the point; every extra in order", false,
       [](SessionReport& r) { r.ran(request("make"), result(0, 3.0, true, true), "person"); },
       {"$ make", "  ⎿ exit 0 · 3.0s · approved · output cut to the last 30k · stopped at its time limit"}},
      {"extras without the person", false,
       [](SessionReport& r) { r.ran(request("make"), result(-9, 120.0, false, true), "auto"); },
       {"$ make", "  ⎿ exit -9 · 120.0s · stopped at its time limit"}},
      {"three lines become one", false,
       [](SessionReport& r) { r.ran(request("echo a\n  echo b\n\techo c  "), result(0, 0.25), "auto"); },
       {"$ echo a echo b echo c", "  ⎿ exit 0 · 0.25s"}},
      {"at width 80 a long command is cut to 76 characters", false,
       [&](SessionReport& r) { r.ran(request(longCommand), result(0, 1.0), "auto"); },
       {"$ " + std::string(75, 'x') + "…", "  ⎿ exit 0 · 1.0s"}},
      {"control characters are shown, not sent", false,
       [](SessionReport& r) { r.refused(request("echo \x1b[2J"), "No \x07" "bell."); },
       {"$ echo ␛[2J", "  ⎿ No ␇bell."}},
      {"refused at the prompt", false,
       [](SessionReport& r) { r.refused(request("rm -rf /"), "Your rules forbid this command."); },
       {"$ rm -rf /", "  ⎿ Your rules forbid this command."}},
      {"refused during a turn: no empty line before", true,
       [](SessionReport& r) { r.refused(request("rm -rf /"), "Your rules forbid this command."); },
       {"$ rm -rf /", "  ⎿ Your rules forbid this command."}},
      {"two notices: one empty line between", false,
       [](SessionReport& r) {
         r.notice("The server answers again.");
         r.notice("Saved the rule.");
       },
       {"The server answers again.", "", "Saved the rule.", ""}},
      {"an error", false, [](SessionReport& r) { r.error("The door is shut."); },
       {"The door is shut.", ""}},
      {"running with no live region: nothing", false,
       [](SessionReport& r) { r.running(request("echo hi"), "auto"); }, {}},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.name);
    SetUp();
    terminal->setSize(30, 80);
    std::shared_ptr<LiveRegion> live;
    if (c.live) {
      live = region();
      live->start(true);
      session->lastBlank = false;
    }
    c.act(*report);
    std::vector<std::string> lines = said();
    if (c.live && !lines.empty() && lines.front().empty()) {
      // The empty line in front comes first when the region is shown.
      lines.erase(lines.begin());
      EXPECT_EQ(std::string(c.name).find("refused"), std::string::npos) << "no empty line before";
    }
    EXPECT_EQ(lines, c.lines);
    if (live) live->stop();
  }
}

TEST_F(SessionReportTest, PersonApprovedDuringATurnHasTheEmptyLineFirst) {
  auto live = region();
  live->start(true);
  session->say("answer so far");
  report->ran(request("make"), result(2, 1.5), "person");
  EXPECT_EQ(said(), (std::vector<std::string>{"answer so far", "", "$ make", "  ⎿ exit 2 · 1.5s · approved"}));
  live->stop();
}

TEST_F(SessionReportTest, RunningShowsInTheLiveRegion) {
  auto live = region();
  live->start(true);
  report->running(request("sleep 1 &&\n echo " + std::string(80, 'y')), "auto");
  bool shown = false;
  for (const std::string& row : live->lines())
    if (row.find("Running here: sleep 1 && echo yyy") != std::string::npos) {
      shown = true;
      EXPECT_NE(row.find("y…"), std::string::npos) << "cut to 60: " << row;
      EXPECT_EQ(row.find(std::string(60, 'y')), std::string::npos) << row;
    }
  EXPECT_TRUE(shown);
  EXPECT_TRUE(said().empty()) << "nothing is printed";
  live->stop();
}

TEST_F(SessionReportTest, NothingAfterTheSessionClosed) {
  link->session = nullptr;
  report->notice("late");
  report->ran(request("ls"), result(0, 1.0), "auto");
  EXPECT_TRUE(said().empty());
}

}  // namespace
}  // namespace lumeda
