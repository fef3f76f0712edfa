#include "review/Review.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "render/Links.h"
#include "render/Theme.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

TEST(ReviewParseTest, Table) {
  struct Case {
    std::optional<std::string> argument;
    std::optional<std::string> target;
    bool fix;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, false},
      {"", std::nullopt, false},
      {"  --fix --fix ", std::nullopt, true},
      {"main --fix", "main", true},
      {"\tsrc/\n", "src/", false},
      {"--FIX", "--FIX", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument.value_or("(none)"));
    EXPECT_EQ(Review::parse(c.argument), (ReviewRequest{c.target, c.fix}));
  }
  for (const char* two : {"main feature", "my folder", "--fix a b"}) {
    SCOPED_TRACE(two);
    try {
      Review::parse(std::string(two));
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_STREQ(e.what(), "Review one thing at a time: /review [--fix] [branch or path].");
    }
  }
}

const std::string VERIFY =
    "The repository is on the person's computer, where you can run commands with terminal_run in "
    "its root. Use read-only commands to check a finding before you report it - git show, git "
    "log, grep, reading files, running the tests. Do not change any file now, and mark anything "
    "that would change files dangerous.";
const std::string FORMAT =
    "End your answer with the findings, one per line, in a fenced block marked findings, like:\n"
    "```findings\nhigh | src/Main.kt:42 | The reader is never closed when parsing fails\n```\n"
    "and with a block holding only the word none where there are no findings.";

TEST(ReviewMessageTest, WithAndWithoutASkill) {
  ReviewDiff diff{"/src/app", "the uncommitted changes in /src/app", "diff --git a/x b/x\n+1",
                  {"x", "y"}, "The diff was cut at 1 of 2 characters; left out: y."};
  EXPECT_EQ(Review::message(diff, std::string("/code-review")),
            "/code-review Review the uncommitted changes in /src/app.\n\n" + VERIFY +
                "\n\nThe diff was cut at 1 of 2 characters; left out: y.\n\nFiles: x, y\n\n"
                "```diff\ndiff --git a/x b/x\n+1\n```\n\n" +
                FORMAT);
  diff.cut.reset();
  diff.diff = "d\n";
  std::string plain = Review::message(diff, std::nullopt);
  EXPECT_EQ(plain.rfind("Review this code change: the uncommitted changes in /src/app.\n\n"
                        "Find real bugs first - correctness, security,",
                        0),
            0u);
  EXPECT_NE(plain.find("say \"no findings\" plainly rather than inventing some.\n\n" + VERIFY +
                       "\n\nFiles: x, y\n\n```diff\nd\n```\n\n"),
            std::string::npos);
  EXPECT_EQ(Review::fixMessage,
            "Now apply the fixes for the findings you reported, one at a time, with terminal_run. "
            "Mark every command that changes a file dangerous, so the person approves it. Run the "
            "tests afterwards where there are any, and say what you changed.");
}

Skill skill(const char* key) { return Skill(key, key, std::nullopt, "c", std::nullopt); }

TEST(ReviewSkillTest, ExactNameBeforeAnyMention) {
  EXPECT_EQ(Review::skillFor({skill("plan"), skill("review-pr"), skill("Code_Review")})->key(),
            "Code_Review");
  EXPECT_EQ(Review::skillFor({skill("plan"), skill("review-pr"), skill("security-review")})->key(),
            "review-pr");
  for (const char* exact : {"review", "code-review", "code_review", "code review", "CodeReview"}) {
    SCOPED_TRACE(exact);
    EXPECT_EQ(Review::skillFor({skill("my-review"), skill(exact)})->key(), exact);
  }
  EXPECT_FALSE(Review::skillFor({skill("plan"), skill("rev")}));
}

TEST(ReviewFindingsTest, LastBlockLineByLine) {
  const std::string answer =
      "First pass:\n```findings\nnone\n```\nThen:\n```findings  \n"
      "- high | src/a.c:10-12 | Off by one\r\n"
      "Medium | src/a.c | x | y\r"
      "check the cache\n"
      "\n  NONE \n"
      "low | C:\\w\\a.c:7 | Windows path\n"
      "info | a.c:5:3 | column\n"
      "critical | b.c:99999999999 | huge line\n"
      "note | | nowhere\n"
      "```\n";
  std::vector<Finding> want = {
      {"high", "src/a.c", 10, "Off by one"},
      {"medium", "src/a.c", std::nullopt, "x | y"},
      {"note", std::nullopt, std::nullopt, "check the cache"},
      {"low", "C:\\w\\a.c", 7, "Windows path"},
      {"info", "a.c", 5, "column"},
      {"critical", "b.c", std::nullopt, "huge line"},
      {"note", std::nullopt, std::nullopt, "nowhere"},
  };
  EXPECT_EQ(Review::findings(answer), want);
  EXPECT_TRUE(Review::findings("no block at all").empty());
  EXPECT_TRUE(Review::findings("```findings\n none \n```").empty());
}

TEST(ReviewRenderTest, GoldenLines) {
  Theme theme({{"accent", "#010101"}, {"danger", "#020202"}, {"text", "#030303"},
               {"success", "#040404"}},
              ColourDepth::TRUE);
  auto sgr = [](int n, const std::string& t) {
    std::string v = std::to_string(n);
    return "\x1b[38;2;" + v + ";" + v + ";" + v + "m" + t + "\x1b[0m";
  };
  Links links(true, std::nullopt);
  EXPECT_EQ(Review::render({}, "/r", theme, links), std::vector<std::string>{sgr(4, "No findings.")});
  std::vector<Finding> findings = {{"high", "src/a.c", 10, "Off by one"},
                                   {"info", std::nullopt, std::nullopt, "sum\x1b[2J"},
                                   {"criticalx", "b", std::nullopt, "s"}};
  std::vector<std::string> want = {
      "\x1b[1mFindings\x1b[22m",
      "  " + sgr(2, "high    ") + " \x1b]8;;file:///r/src/a.c\x1b\\" + sgr(1, "src/a.c:10") +
          "\x1b]8;;\x1b\\ Off by one",
      "  " + sgr(3, "info    ") + " sum␛[2J",
      "  " + sgr(3, "criticalx") + " \x1b]8;;file:///r/b\x1b\\" + sgr(1, "b") +
          "\x1b]8;;\x1b\\ s",
  };
  EXPECT_EQ(Review::render(findings, "/r", theme, links), want);
}

TEST(ReviewRenderTest, EverySeverityColourAndPlainLinks) {
  Theme theme({{"accent", "#010101"}, {"danger", "#020202"}, {"text", "#030303"},
               {"warning", "#050505"}, {"muted", "#060606"}},
              ColourDepth::TRUE);
  auto sgr = [](int n, const std::string& t) {
    std::string v = std::to_string(n);
    return "\x1b[38;2;" + v + ";" + v + ";" + v + "m" + t + "\x1b[0m";
  };
  Links plain(false, std::nullopt);
  std::vector<Finding> findings = {{"critical", "a.c", 1, "s"},
                                   {"medium", "a.c", std::nullopt, "s"},
                                   {"low", "/abs/b.c", 2, "s"},
                                   {"note", std::nullopt, std::nullopt, "s"}};
  std::vector<std::string> want = {
      "\x1b[1mFindings\x1b[22m",
      "  " + sgr(2, "critical") + " " + sgr(1, "a.c:1") + " (file:///r/a.c) s",
      "  " + sgr(5, "medium  ") + " " + sgr(1, "a.c") + " (file:///r/a.c) s",
      "  " + sgr(6, "low     ") + " " + sgr(1, "/abs/b.c:2") + " (file:///abs/b.c) s",
      "  " + sgr(3, "note    ") + " s",
  };
  EXPECT_EQ(Review::render(findings, "/r", theme, plain), want);
}

TEST(ReviewGroupedTest, CommasBetweenGroupsOfThree) {
  const std::pair<size_t, const char*> cases[] = {
      {0, "0"}, {999, "999"}, {1000, "1,000"}, {150000, "150,000"}, {1234567, "1,234,567"}};
  for (const auto& [n, text] : cases) EXPECT_EQ(Review::grouped(n), text);
}

TEST(ReviewSplitTest, Table) {
  EXPECT_TRUE(Review::splitFiles(" \n\t").empty());
  EXPECT_EQ(Review::splitFiles("just text"), (std::vector<FileDiff>{{"(diff)", "just text"}}));
  const std::string diff =
      "preamble\n"
      "diff --git a/x b/x\n+1\n"
      "diff --git \"a/q\\\"uote\" \"b/q\\\"uote\"\n+2\n"
      "diff --git a/a b/c b/a b/c\n+3";
  std::vector<FileDiff> want = {
      {"x", "diff --git a/x b/x\n+1\ndiff --git \"a/q\\\"uote\" \"b/q\\\"uote\"\n+2\n"},
      {"c b/a b/c", "diff --git a/a b/c b/a b/c\n+3\n"},
  };
  EXPECT_EQ(Review::splitFiles(diff), want);
}

TEST(ReviewNewFileTest, Table) {
  using test::TempDir;
  using test::writeFile;
  TempDir dir;
  writeFile(dir.path() / "empty", "");
  writeFile(dir.path() / "crlf", "a\r\nb\r\n");
  writeFile(dir.path() / "last", "a\rb");
  writeFile(dir.path() / "binary", std::string("ab\0cd", 5));
  writeFile(dir.path() / "late-zero", std::string(8000, 'a') + std::string(1, '\0'));
  writeFile(dir.path() / "big", std::string(1'000'001, 'a'));
  writeFile(dir.path() / "limit", std::string(1'000'000, 'a'));
  std::filesystem::create_directory(dir.path() / "folder");
  auto head = [](const std::string& name, int n) {
    return "diff --git a/" + name + " b/" + name + "\nnew file mode 100644\n--- /dev/null\n+++ b/" +
           name + "\n@@ -0,0 +1," + std::to_string(n) + " @@\n";
  };
  EXPECT_EQ(Review::newFile(dir.path(), "empty"), head("empty", 0));
  EXPECT_EQ(Review::newFile(dir.path(), "crlf"), head("crlf", 2) + "+a\n+b\n");
  EXPECT_EQ(Review::newFile(dir.path(), "last"), head("last", 2) + "+a\n+b\n");
  EXPECT_FALSE(Review::newFile(dir.path(), "binary"));
  EXPECT_TRUE(Review::newFile(dir.path(), "late-zero"));
  EXPECT_FALSE(Review::newFile(dir.path(), "big"));
  EXPECT_TRUE(Review::newFile(dir.path(), "limit"));
  EXPECT_FALSE(Review::newFile(dir.path(), "folder"));
  EXPECT_FALSE(Review::newFile(dir.path(), "missing"));
}

TEST(ReviewCapTest, Table) {
  auto file = [](const char* name, size_t n) { return FileDiff{name, std::string(n, 'x')}; };
  struct Case {
    const char* label;
    std::vector<FileDiff> files;
    size_t kept;
    std::optional<std::string> cut;
  };
  const Case cases[] = {
      {"third left out",
       {file("a.txt", 100'000), file("b.txt", 40'000), file("c.txt", 20'000)},
       140'000,
       "The diff was cut at 150,000 of 160,000 characters; left out: c.txt."},
      {"once one is out all are",
       {file("a.txt", 100'000), file("b.txt", 60'000), file("c.txt", 10'000)},
       100'000,
       "The diff was cut at 150,000 of 170,000 characters; left out: b.txt, c.txt."},
      {"first file cut",
       {file("a.txt", 200'000), file("b.txt", 1)},
       150'000,
       "The diff was cut at 150,000 of 200,001 characters; left out: the rest of a.txt, b.txt."},
      {"fits", {file("a.txt", 150'000)}, 150'000, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ReviewDiff diff = Review::cap("/r", "d", c.files);
    EXPECT_EQ(diff.diff.size(), c.kept);
    EXPECT_EQ(diff.cut, c.cut);
    EXPECT_EQ(diff.files.size(), c.files.size());
  }
  // An emoji across the mark is kept whole or not at all, never split.
  std::string text = std::string(149'999, 'x') + "😀";
  ReviewDiff diff = Review::cap("/r", "d", {{"e", text}});
  EXPECT_EQ(diff.diff, std::string(149'999, 'x'));
  EXPECT_EQ(diff.cut, "The diff was cut at 150,000 of 150,001 characters; left out: the rest of e.");
}

}  // namespace
}  // namespace lumeda
