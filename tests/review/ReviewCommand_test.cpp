// The /review command over fake session seams and real git repositories.

#include "review/ReviewCommand.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "render/Links.h"
#include "render/Theme.h"
#include "review/GitRepo.h"
#include "review/Review.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

Skill skill(const char* key) { return Skill(key, key, std::nullopt, "c", std::nullopt); }

std::string sgr(int n, const std::string& text) {
  std::string v = std::to_string(n);
  return "\x1b[38;2;" + v + ";" + v + ";" + v + "m" + text + "\x1b[0m";
}

class ReviewCommandTest : public ::testing::Test {
 protected:
  ReviewCommand::Seams seams() {
    return ReviewCommand::Seams{
        repo.root(),
        theme,
        links,
        [this](const std::string& line) { said.push_back(line); },
        [this] { return marker; },
        [this] { return skills; },
        [this](const std::string& message) {
          sent.push_back(message);
          answer = answers.empty() ? "" : answers.front();
          if (!answers.empty()) answers.erase(answers.begin());
        },
        [this] { return answer; },
    };
  }
  // Three changes: two tracked files edited, one untracked file.
  void threeChanges() {
    repo.sh("mkdir src && echo one > src/a.c && echo two > b.txt");
    repo.commitAll("base");
    repo.sh("echo more >> src/a.c && echo more >> b.txt && echo new > c.txt");
  }

  test::GitRepo repo;
  Theme theme{{{"accent", "#010101"}, {"muted", "#020202"}, {"warning", "#030303"},
               {"success", "#040404"}, {"danger", "#050505"}, {"text", "#060606"}},
              ColourDepth::TRUE};
  Links links{false, std::nullopt};
  std::optional<std::string> marker = "/";
  std::vector<Skill> skills = {skill("plan"), skill("review-pr"), skill("code-review")};
  std::vector<std::string> answers;
  std::string answer;
  std::vector<std::string> said;
  std::vector<std::string> sent;
};

TEST_F(ReviewCommandTest, ReviewsWithTheSkillShowsFindingsAndAsksForFixes) {
  threeChanges();
  answers = {"Done.\n```findings\nnone\n```\nAnd:\n```findings\nhigh | src/a.c:10 | Off by one\n"
             "medium | b.txt | Esc \x1b here\n```\n",
             "Fixed."};
  ReviewCommand::review(seams(), std::string("--fix"));

  ReviewDiff diff = Review::gather({}, repo.root());
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], Review::message(diff, std::string("/code-review")));
  EXPECT_EQ(sent[0].rfind("/code-review Review the uncommitted changes in " +
                              repo.root().string() + ".\n\n",
                          0),
            0u);
  EXPECT_EQ(sent[1], Review::fixMessage);
  std::string root = repo.root().string();
  std::vector<std::string> want = {
      sgr(2, "Reviewing the uncommitted changes in " + root + ": 3 files, " +
                 std::to_string(Text::utf16Length(diff.diff)) + " characters."),
      sgr(2, "With the skill ") + sgr(1, "/code-review"),
      "\x1b[1mFindings\x1b[22m",
      "  " + sgr(5, "high    ") + " " + sgr(1, "src/a.c:10") + " (file://" + root +
          "/src/a.c) Off by one",
      "  " + sgr(3, "medium  ") + " " + sgr(1, "b.txt") + " (file://" + root +
          "/b.txt) Esc ␛ here",
  };
  EXPECT_EQ(said, want);
}

TEST_F(ReviewCommandTest, WithoutMarkerOrFittingSkillThePlainPromptGoes) {
  threeChanges();
  struct Case {
    const char* label;
    std::optional<std::string> marker;
    std::vector<Skill> skills;
  };
  const Case cases[] = {
      {"no marker", std::nullopt, {skill("code-review")}},
      {"no review skill", "/", {skill("plan")}},
      {"no skills to be had", "/", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    marker = c.marker;
    skills = c.skills;
    said.clear();
    sent.clear();
    answers = {"Looks fine.\n```findings\nnone\n```\n"};
    ReviewCommand::review(seams(), std::string("--fix"));
    ASSERT_EQ(sent.size(), 1u) << "no fix turn without findings";
    EXPECT_EQ(sent[0].rfind("Review this code change: the uncommitted changes in ", 0), 0u);
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[1], sgr(4, "No findings."));
  }
}

TEST_F(ReviewCommandTest, OneFileCountsAsOneAndACutIsSaidAsAWarning) {
  repo.sh("echo a > one.txt");
  ReviewDiff one = Review::gather({}, repo.root());
  ReviewCommand::review(seams(), std::nullopt);
  EXPECT_EQ(said, (std::vector<std::string>{
                      sgr(2, "Reviewing the uncommitted changes in " + repo.root().string() +
                                 ": 1 file, " + std::to_string(one.diff.size()) + " characters."),
                      sgr(2, "With the skill ") + sgr(1, "/code-review"),
                      sgr(4, "No findings.")}));  // the answer was empty

  said.clear();
  repo.sh("head -c 200000 /dev/zero | tr '\\0' x > big.txt && echo b > z.txt");
  ReviewDiff big = Review::gather({}, repo.root());
  ASSERT_TRUE(big.cut);
  EXPECT_NE(big.cut->find("characters; left out: the rest of big.txt, one.txt, z.txt."),
            std::string::npos);
  ReviewCommand::review(seams(), std::nullopt);
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[0], sgr(2, "Reviewing the uncommitted changes in " + repo.root().string() +
                                ": 3 files, 150,000 characters."));
  EXPECT_EQ(said[1], sgr(3, *big.cut));
}

TEST_F(ReviewCommandTest, RefusalsSayAndSendNothing) {
  threeChanges();
  EXPECT_THROW(ReviewCommand::review(seams(), std::string("a b")), std::invalid_argument);
  repo.commitAll("clean");
  try {
    ReviewCommand::review(seams(), std::nullopt);
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Nothing to review: there are no changes in uncommitted changes in " +
                  repo.root().string() + ".");
  }
  EXPECT_TRUE(said.empty());
  EXPECT_TRUE(sent.empty());
}

TEST_F(ReviewCommandTest, WhatComesFromOutsideIsMadeSafeBeforeItIsPainted) {
  repo.sh("echo a > x.txt && mkdir \"$(printf 'd\\033[2J')\" && echo b > \"$(printf 'd\\033[2J')/f\"");
  skills = {skill("code-review\x1b[31m")};
  ReviewCommand::review(seams(), std::string("d\x1b[2J"));
  ASSERT_EQ(said.size(), 3u);
  EXPECT_EQ(said[0], sgr(2, "Reviewing the uncommitted changes under d␛[2J: 1 file, " +
                                std::to_string(Text::utf16Length(
                                    Review::gather({std::string("d\x1b[2J")}, repo.root()).diff)) +
                                " characters."));
  EXPECT_EQ(said[1], sgr(2, "With the skill ") + sgr(1, "/code-review␛[31m"));
  // The prompt itself goes as gathered.
  EXPECT_EQ(sent[0].rfind("/code-review\x1b[31m Review the uncommitted changes under d\x1b[2J.", 0),
            0u);
}

TEST_F(ReviewCommandTest, TheCutNoteShowsControlsInFileNamesVisibly) {
  const std::string name = "z\x1b[41mRED\x1b[0m\x1b]0;TITLE-SET\x07.txt";
  repo.sh("head -c 160000 /dev/zero | tr '\\0' x > big.txt && echo b > \"$(printf 'z\\033[41mRED\\033[0m"
          "\\033]0;TITLE-SET\\007.txt')\"");
  ASSERT_TRUE(fs::exists(repo.root() / name));
  ReviewDiff diff = Review::gather({}, repo.root());
  ASSERT_EQ(diff.files.size(), 2u);
  ReviewCommand::review(seams(), std::nullopt);
  ASSERT_GE(said.size(), 2u);
  // Both are new-file diffs: big.txt's of 160,098 characters (its one line
  // of 160,000 x), the other's of 171.
  EXPECT_EQ(said[1], sgr(3, "The diff was cut at 150,000 of 160,269 characters; left out: the "
                            "rest of big.txt, z␛[41mRED␛[0m␛]0;TITLE-SET␇.txt."));
  // The agent is told the names as they are.
  EXPECT_NE(sent[0].find("left out: the rest of big.txt, " + name + "."), std::string::npos);
}

}  // namespace
}  // namespace lumeda

namespace lumeda {
namespace {

// The seams over a real session: the marker of the main conversation's
// workspace, the last answer, and the branches offered to completion.
struct ReviewSessionTest : test::SessionFixture {
  test::GitRepo repo;
};

TEST_F(ReviewSessionTest, SeamsReachTheSession) {
  repo.sh("echo a > a.txt && /usr/bin/git add a.txt && /usr/bin/git commit -q -m a && "
          "/usr/bin/git branch docs");
  fs::path before = fs::current_path();
  fs::current_path(repo.root());
  make(Config{});
  fs::current_path(before);
  ASSERT_EQ(session->cwd(), repo.root());

  ReviewCommand::plugBranches(*session);
  EXPECT_EQ(session->sourceHooks.branches(), (std::vector<std::string>{"docs", "main"}));

  std::vector<std::string> turns;
  ReviewCommand::Seams seams =
      ReviewCommand::seamsOf(*session, [&](const std::string& m) { turns.push_back(m); });
  EXPECT_EQ(seams.cwd, repo.root());
  EXPECT_EQ(seams.marker(), std::nullopt);  // no conversation yet
  session->setConversation(std::make_shared<Conversation>(
      session->api(), Workspace("w1", "Home", "/"), std::nullopt, "ask"));
  EXPECT_EQ(seams.marker(), "/");
  conversation("Lab");
  EXPECT_EQ(seams.marker(), std::nullopt);
  EXPECT_EQ(seams.lastAnswer(), "");
  seams.turn("hello");
  EXPECT_EQ(turns, std::vector<std::string>{"hello"});
}

}  // namespace
}  // namespace lumeda
