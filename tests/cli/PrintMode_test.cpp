#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "cli/PrintApprover.h"
#include "cli/PrintMode.h"
#include "cli/PrintReport.h"
#include "render/Theme.h"

namespace lumeda {
namespace {

std::shared_ptr<const Theme> plain() {
  return std::make_shared<const Theme>(Theme::Overrides{}, ColourDepth::NONE);
}

TEST(PrintReport, SecondsAsTheShortestDecimalThatReadsBack) {
  struct Row {
    double value;
    std::string text;
  };
  const Row rows[] = {
      {0.5, "0.5"},       {12.0, "12.0"},     {0.39, "0.39"},     {1e-4, "1.0E-4"},
      {0.001, "0.001"},   {0.0, "0.0"},       {120.07, "120.07"}, {9999999.0, "9999999.0"},
      {1e7, "1.0E7"},     {1.25e-5, "1.25E-5"}, {3600.0, "3600.0"}, {100.0, "100.0"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(PrintReport::decimal(r.value), r.text);
  }
}

TEST(PrintReport, LinesOnStandardErrorOnly) {
  std::ostringstream err;
  PrintReport report(plain(), err);
  RunRequest request{"make test", std::nullopt, std::nullopt, false, std::nullopt};
  RunResult result{2, "", "", false, 0.5, false};
  report.ran(request, result, "auto");
  report.ran(request, RunResult{0, "", "", false, 12.0, false}, "person");
  report.refused(request, "The person declined to run it.");
  report.running(request, "auto");
  report.error("Could not run it: no shell.");
  report.notice("Allow rule ^make\\b kept in /x.json.");
  EXPECT_EQ(err.str(),
            "$ make test  ⎿ exit 2 · 0.5s\n"
            "$ make test  ⎿ exit 0 · 12.0s · approved\n"
            "$ make test  ⎿ The person declined to run it.\n"
            "Could not run it: no shell.\n"
            "Allow rule ^make\\b kept in /x.json.\n");
}

TEST(PrintReport, PaintsByRoleAndShowsControlsFromOutsideVisibly) {
  std::ostringstream err;
  auto theme = std::make_shared<const Theme>(Theme::Overrides{}, ColourDepth::TRUE);
  PrintReport report(theme, err);
  RunRequest request{"echo \x1b[2J", std::nullopt, std::nullopt, false, std::nullopt};
  report.refused(request, "Your rules forbid this command.");
  EXPECT_EQ(err.str(), theme->muted("$ echo \xE2\x90\x9B[2J  ⎿ ") +
                           theme->danger("Your rules forbid this command.") + "\n");
  err.str("");
  report.error("x");
  report.notice("y");
  EXPECT_EQ(err.str(), theme->warning("x") + "\n" + theme->muted("y") + "\n");
}

TEST(PrintApprover, AnswersTyped) {
  const std::string command = "git status --short";
  struct Row {
    std::optional<std::string> typed;
    Approval expected;
  };
  const Row rows[] = {
      {"a", Approval::once()},
      {" Y ", Approval::once()},
      {"YES", Approval::once()},
      {"yes\r", Approval::once()},
      {"p", Approval::pattern("^git\\s+status\\b")},
      {" P", Approval::pattern("^git\\s+status\\b")},
      {"d", Approval::declined()},
      {"", Approval::declined()},
      {"x", Approval::declined()},
      {"always", Approval::declined()},
      {std::nullopt, Approval::declined()},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.typed.value_or("(end of input)"));
    EXPECT_EQ(PrintApprover::answerOf(r.typed, command), r.expected);
  }
}

TEST(PrintApprover, ShowsTheBoxAt90ColumnsAndAsksOnOneLine) {
  std::ostringstream err;
  std::istringstream in("a\np\n");
  auto report = std::make_shared<PrintReport>(plain(), err);
  PrintApprover approver(plain(), report, in, std::nullopt);
  RunRequest request{"ls -la", std::string("/srv/data"), std::nullopt, true, std::string("Look.")};
  Decision decision{Verdict::ASK, "The agent marked it dangerous.", std::nullopt};

  EXPECT_EQ(approver.ask(request, decision), Approval::once());
  const std::string box =
      "╭─ Run a command on this computer? ──────────────────────────────────────────────────────╮\n"
      "│                                                                                        │\n"
      "│ $ ls -la                                                                               │\n"
      "│                                                                                        │\n"
      "│ in /srv/data                                                                           │\n"
      "│ why Look.                                                                              │\n"
      "│ ▲ dangerous - the agent marked this command dangerous                                  │\n"
      "│ The agent marked it dangerous.                                                         │\n"
      "╰────────────────────────────────────────────────────────────────────────────────────────╯\n"
      "Approve (a), approve for pattern (p) or decline (d)? ";
  EXPECT_EQ(err.str(), box);
  EXPECT_EQ(approver.ask(request, decision), Approval::pattern("^ls\\b"));
  // End of input declines.
  EXPECT_EQ(approver.ask(request, decision), Approval::declined());
}

TEST(PrintMode, UsageLine) {
  EXPECT_EQ(PrintMode::usageLine({"Home", "Scout", "auto"}, Usage(12'000, 1'500, 10'000, 0.03)),
            "Home · Scout · auto · ↑12k ↓1.5k (10k cached) · $0.03");
  EXPECT_EQ(PrintMode::usageLine({"Home", std::nullopt, "plan"}, Usage(950, 3, 0, std::nullopt)),
            "Home · plan · ↑950 ↓3 (0 cached)");
  EXPECT_EQ(PrintMode::usageLine({"Home", "Scout", "ask"}, Usage(1'200'000, 10, 0, 0.0042)),
            "Home · Scout · ask · ↑1.2M ↓10 (0 cached) · $0.0042");
}

TEST(PrintOutput, EveryLineOnStandardOutputAtAHundredColumns) {
  std::ostringstream out;
  PrintOutput output(out);
  output.line("one");
  output.lines({"folded"}, {"full 1", "full 2"});
  output.phase("k", "phase");
  output.thinking("thinking");
  output.text("two\n\nthree\n");
  EXPECT_EQ(output.width(), 100);
  EXPECT_EQ(out.str(), "one\nfolded\ntwo\n\nthree\n");
}

}  // namespace
}  // namespace lumeda
