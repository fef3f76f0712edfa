// /review over a real session and turn driver against the fake server's
// "review" world, in real git repositories: the turns go through the main
// conversation over HTTP, and the messages are read back from what the
// server was sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/Conversation.h"
#include "commands/CommandTable.h"
#include "config/ConfigStore.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/ReviewScenario.h"
#include "review/GitRepo.h"
#include "review/Review.h"
#include "review/ReviewCommand.h"
#include "session/Interactive.h"
#include "support/TestSupport.h"
#include "turns/TurnFixture.h"
#include "turns/Turns.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;
using fake::FakeServer;
using fake::Json;
using fake::ReviewScenario;

const std::string FIX_MESSAGE =
    "Now apply the fixes for the findings you reported, one at a time, with terminal_run. Mark "
    "every command that changes a file dangerous, so the person approves it. Run the tests "
    "afterwards where there are any, and say what you changed.";

std::string sgr(int n, const std::string& text) {
  std::string v = std::to_string(n);
  return "\x1b[38;2;" + v + ";" + v + ";" + v + "m" + text + "\x1b[0m";
}

// A session started in the repository, with its turn driver.
class ReviewIt : public ::testing::Test {
 protected:
  void TearDown() override {
    turns.reset();
    session.reset();
  }

  void open(Config config) {
    turns.reset();
    session.reset();
    fs::path before = fs::current_path();
    fs::current_path(repo.root());
    session = std::make_unique<Interactive>(
        terminal, std::make_shared<ConfigStore>(dir / "lumeda-shell.json"), std::move(config),
        std::make_shared<LumedaClient>(server.url()), Interactive::Wanted{});
    fs::current_path(before);
    session->setSlashTable(CommandTable::slash());
    turns = std::make_unique<Turns>(*session);
  }
  void inWorkspace(Workspace workspace, std::string mode) {
    // No agent picked: every workspace skill is within reach.
    session->setConversation(std::make_shared<Conversation>(session->api(), std::move(workspace),
                                                            std::nullopt, std::move(mode)));
  }

  std::vector<std::string> said() const { return session->transcript.lines(false, ""); }
  // A turn's lines open and close with a blank line, and the review says
  // none: its own lines are those before the first turn, and those after
  // the last turn in `lines`.
  static std::vector<std::string> before(const std::vector<std::string>& lines) {
    return {lines.begin(), std::find(lines.begin(), lines.end(), "")};
  }
  static std::vector<std::string> after(std::vector<std::string> lines) {
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    return {std::find(lines.rbegin(), lines.rend(), "").base(), lines.end()};
  }
  // The text of every turn posted, in order.
  std::vector<std::string> posted() const {
    std::vector<std::string> texts;
    for (const fake::LoggedRequest& r : server.requests()) {
      if (r.method == "POST" && r.path.ends_with("/stream")) texts.push_back(r.json()["text"]);
    }
    return texts;
  }
  // Three changes: two tracked files edited, one untracked file.
  void threeChanges() {
    repo.sh("mkdir src && echo one > src/a.c && echo two > b.txt");
    repo.commitAll("base");
    repo.sh("echo more >> src/a.c && echo more >> b.txt && echo new > c.txt");
  }

  test::TempDir dir;
  test::GitRepo repo;
  FakeServer server;
  std::shared_ptr<test::PipeTerminal> terminal = std::make_shared<test::PipeTerminal>();
  std::unique_ptr<Interactive> session;
  std::unique_ptr<Turns> turns;
};

// The review world as the server has it, colours off.
class ReviewCommandIt : public ReviewIt {
 protected:
  void start(bool plain, const std::string& workspaceId) {
    scenario = std::make_unique<ReviewScenario>(server, plain);
    threeChanges();
    open(Config{});
    std::optional<Workspace> workspace = session->api().workspace(workspaceId);
    ASSERT_TRUE(workspace);
    inWorkspace(*workspace, "auto");
  }

  test::EnvGuard noColour{"NO_COLOR", std::string("1")};
  std::unique_ptr<ReviewScenario> scenario;
};

TEST_F(ReviewCommandIt, HomeReviewsWithTheSkillAndAsksForTheFixes) {
  start(false, "w1");
  ReviewCommand::review(*session, *turns, std::string("--fix"));
  std::vector<std::string> texts = posted();
  ASSERT_EQ(texts.size(), 2u);
  std::string root = repo.root().string();
  EXPECT_EQ(texts[0].rfind("/code-review Review the uncommitted changes in " + root + ".\n\n", 0),
            0u);
  EXPECT_EQ(texts[1], FIX_MESSAGE);

  // The count in the first line is the length of the diff block as posted.
  size_t open = texts[0].find("```diff\n") + 8;
  size_t close = texts[0].find("```\n\nEnd your answer with the findings", open);
  ASSERT_NE(close, std::string::npos);
  std::vector<std::string> lines = said();
  EXPECT_EQ(before(lines), (std::vector<std::string>{
                               "Reviewing the uncommitted changes in " + root + ": 3 files, " +
                                   std::to_string(close - open) + " characters.",
                               "With the skill /code-review",
                           }));
  // The findings stand between the review's answer and the fix turn's.
  const std::vector<std::string> findings = {
      "Findings",
      "  high     src/a.c:10 (file://" + root + "/src/a.c) Off by one",
      "  medium   src/b.c (file://" + root + "/src/b.c) The handle ␛[31mleaks",
      "  note     check the cache",
  };
  auto at = std::search(lines.begin(), lines.end(), findings.begin(), findings.end());
  ASSERT_NE(at, lines.end());
  EXPECT_EQ(after({lines.begin(), at + findings.size()}), findings);
  ASSERT_TRUE(at + findings.size() != lines.end());
  EXPECT_EQ(*(at + findings.size()), "") << "the fix turn follows";
  EXPECT_EQ(session->lastTurn->answer(), ReviewScenario::FIX_ANSWER);
}

TEST_F(ReviewCommandIt, LabHasNoMarkerSoThePlainPromptGoes) {
  start(false, "w2");
  ReviewCommand::review(*session, *turns, std::nullopt);
  std::vector<std::string> texts = posted();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Review this code change: the uncommitted changes in ", 0), 0u);
  EXPECT_EQ(before(said()).size(), 1u) << "no skill is said";
  std::vector<std::string> findings = after(said());
  ASSERT_FALSE(findings.empty());
  EXPECT_EQ(findings[0], "Findings");
}

TEST_F(ReviewCommandIt, AnAnswerWithoutABlockHasNoFindingsAndNoFixTurn) {
  start(true, "w1");
  ReviewCommand::review(*session, *turns, std::string("--fix"));
  EXPECT_EQ(posted().size(), 1u);
  EXPECT_EQ(after(said()), std::vector<std::string>{"No findings."});
}

Json skillJson(const std::string& key) {
  return Json{{"key", key}, {"name", key}, {"description", nullptr}, {"enabled", true},
              {"catalogId", "k1"}};
}

// An answer in one chunk, ended properly.
std::string stream(const std::string& text) {
  return fake::EventScript::frame("session", Json{{"id", "s-review"}}.dump()) +
         fake::EventScript::frame("chunk", Json{{"text", text}}.dump()) +
         fake::EventScript::frame("answered", "{}") +
         fake::EventScript::frame("done", R"({"inputTokens":9,"outputTokens":6})");
}

// The skills and each turn's answer are the test's; the session paints in
// true colour with a theme whose colours tell the roles apart.
class ReviewScriptedIt : public ReviewIt {
 protected:
  void SetUp() override {
    scenario.api().answer("WorkspaceSkills", [this](const fake::GraphqlCall&) {
      if (!skills) return fake::Answer::error("no skills here");
      Json content = Json::array();
      for (const std::string& key : *skills) content.push_back(skillJson(key));
      return fake::Answer::data(Json{{"workspaceSkills", {{"content", content}}}});
    });
    scenario.api().turn([this](const fake::LoggedRequest&) {
      std::lock_guard<std::mutex> lock(mutex);
      atTurn.push_back(said());
      std::string text = answers.empty() ? "" : answers.front();
      if (!answers.empty()) answers.erase(answers.begin());
      return fake::Answer::sse(fake::EventScript(stream(text)));
    });
  }

  // A new session (so no skills are cached) in workspace Home with `marker`.
  void make() {
    Config config;
    config.theme = {{"accent", "#010101"}, {"muted", "#020202"}, {"warning", "#030303"},
                    {"success", "#040404"}, {"danger", "#050505"}, {"text", "#060606"}};
    config.links = "plain";
    open(std::move(config));
    inWorkspace(Workspace("w1", "Home", marker), "ask");
  }
  void review(const std::optional<std::string>& argument) {
    if (!session) make();
    ReviewCommand::review(*session, *turns, argument);
  }
  std::vector<std::string> sentTexts() const { return posted(); }

  test::EnvGuard noColour{"NO_COLOR", std::nullopt};
  test::EnvGuard trueColour{"COLORTERM", std::string("truecolor")};
  ReviewScenario scenario{server, false};
  std::optional<std::string> marker = "/";
  std::optional<std::vector<std::string>> skills =
      std::vector<std::string>{"plan", "review-pr", "code-review"};
  std::mutex mutex;
  std::vector<std::string> answers;
  // The session's lines as they stood when each turn reached the server.
  std::vector<std::vector<std::string>> atTurn;
};

TEST_F(ReviewScriptedIt, ReviewsWithTheSkillShowsFindingsAndAsksForFixes) {
  threeChanges();
  answers = {"Done.\n```findings\nnone\n```\nAnd:\n```findings\nhigh | src/a.c:10 | Off by one\n"
             "medium | b.txt | Esc \x1b here\n```\n",
             "Fixed."};
  review(std::string("--fix"));

  ReviewDiff diff = Review::gather({}, repo.root());
  std::vector<std::string> texts = sentTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0], Review::message(diff, std::string("/code-review")));
  EXPECT_EQ(texts[0].rfind("/code-review Review the uncommitted changes in " +
                               repo.root().string() + ".\n\n",
                           0),
            0u);
  EXPECT_EQ(texts[1], Review::fixMessage);
  std::string root = repo.root().string();
  EXPECT_EQ(before(said()),
            (std::vector<std::string>{
                sgr(2, "Reviewing the uncommitted changes in " + root + ": 3 files, " +
                           std::to_string(Text::utf16Length(diff.diff)) + " characters."),
                sgr(2, "With the skill ") + sgr(1, "/code-review"),
            }));
  // The findings come from the first turn's answer, before the fix turn.
  ASSERT_EQ(atTurn.size(), 2u);
  EXPECT_EQ(after(atTurn[1]),
            (std::vector<std::string>{
                "\x1b[1mFindings\x1b[22m",
                "  " + sgr(5, "high    ") + " " + sgr(1, "src/a.c:10") + " (file://" + root +
                    "/src/a.c) Off by one",
                "  " + sgr(3, "medium  ") + " " + sgr(1, "b.txt") + " (file://" + root +
                    "/b.txt) Esc ␛ here",
            }));
  EXPECT_EQ(session->lastTurn->answer(), "Fixed.");
}

TEST_F(ReviewScriptedIt, WithoutMarkerOrFittingSkillThePlainPromptGoes) {
  threeChanges();
  struct Case {
    const char* label;
    std::optional<std::string> marker;
    std::optional<std::vector<std::string>> skills;
  };
  const Case cases[] = {
      {"no marker", std::nullopt, std::vector<std::string>{"code-review"}},
      {"no review skill", "/", std::vector<std::string>{"plan"}},
      {"no skills to be had", "/", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    marker = c.marker;
    skills = c.skills;
    {
      std::lock_guard<std::mutex> lock(mutex);
      answers = {"Looks fine.\n```findings\nnone\n```\n"};
    }
    const size_t earlier = sentTexts().size();
    make();
    review(std::string("--fix"));
    std::vector<std::string> texts = sentTexts();
    texts.erase(texts.begin(), texts.begin() + static_cast<std::ptrdiff_t>(earlier));
    ASSERT_EQ(texts.size(), 1u) << "no fix turn without findings";
    EXPECT_EQ(texts[0].rfind("Review this code change: the uncommitted changes in ", 0), 0u);
    ASSERT_EQ(before(said()).size(), 1u) << "no skill is said";
    EXPECT_EQ(after(said()), std::vector<std::string>{sgr(4, "No findings.")});
  }
}

TEST_F(ReviewScriptedIt, OneFileCountsAsOneAndACutIsSaidAsAWarning) {
  repo.sh("echo a > one.txt");
  ReviewDiff one = Review::gather({}, repo.root());
  review(std::nullopt);  // the answer is empty
  EXPECT_EQ(before(said()),
            (std::vector<std::string>{
                sgr(2, "Reviewing the uncommitted changes in " + repo.root().string() +
                           ": 1 file, " + std::to_string(one.diff.size()) + " characters."),
                sgr(2, "With the skill ") + sgr(1, "/code-review")}));
  EXPECT_EQ(after(said()), std::vector<std::string>{sgr(4, "No findings.")});

  repo.sh("head -c 200000 /dev/zero | tr '\\0' x > big.txt && echo b > z.txt");
  ReviewDiff big = Review::gather({}, repo.root());
  ASSERT_TRUE(big.cut);
  EXPECT_NE(big.cut->find("characters; left out: the rest of big.txt, one.txt, z.txt."),
            std::string::npos);
  make();
  review(std::nullopt);
  std::vector<std::string> lines = before(said());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], sgr(2, "Reviewing the uncommitted changes in " + repo.root().string() +
                                 ": 3 files, 150,000 characters."));
  EXPECT_EQ(lines[1], sgr(3, *big.cut));
}

TEST_F(ReviewScriptedIt, RefusalsSayAndSendNothing) {
  threeChanges();
  make();
  EXPECT_THROW(review(std::string("a b")), std::invalid_argument);
  repo.commitAll("clean");
  try {
    review(std::nullopt);
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(std::string(e.what()),
              "Nothing to review: there are no changes in uncommitted changes in " +
                  repo.root().string() + ".");
  }
  EXPECT_TRUE(said().empty());
  EXPECT_TRUE(sentTexts().empty());
}

TEST_F(ReviewScriptedIt, WhatComesFromOutsideIsMadeSafeBeforeItIsPainted) {
  repo.sh("echo a > x.txt && mkdir \"$(printf 'd\\033[2J')\" && echo b > \"$(printf 'd\\033[2J')/f\"");
  skills = std::vector<std::string>{"code-review\x1b[31m"};
  review(std::string("d\x1b[2J"));
  std::vector<std::string> lines = before(said());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], sgr(2, "Reviewing the uncommitted changes under d␛[2J: 1 file, " +
                                 std::to_string(Text::utf16Length(
                                     Review::gather({std::string("d\x1b[2J")}, repo.root()).diff)) +
                                 " characters."));
  EXPECT_EQ(lines[1], sgr(2, "With the skill ") + sgr(1, "/code-review␛[31m"));
  EXPECT_EQ(after(said()), std::vector<std::string>{sgr(4, "No findings.")});
  // The prompt itself goes as gathered.
  std::vector<std::string> texts = sentTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("/code-review\x1b[31m Review the uncommitted changes under d\x1b[2J.", 0),
            0u);
}

TEST_F(ReviewScriptedIt, TheCutNoteShowsControlsInFileNamesVisibly) {
  const std::string name = "z\x1b[41mRED\x1b[0m\x1b]0;TITLE-SET\x07.txt";
  repo.sh("head -c 160000 /dev/zero | tr '\\0' x > big.txt && echo b > \"$(printf 'z\\033[41mRED\\033[0m"
          "\\033]0;TITLE-SET\\007.txt')\"");
  ASSERT_TRUE(fs::exists(repo.root() / name));
  ReviewDiff diff = Review::gather({}, repo.root());
  ASSERT_EQ(diff.files.size(), 2u);
  review(std::nullopt);
  std::vector<std::string> lines = before(said());
  ASSERT_GE(lines.size(), 2u);
  // Both are new-file diffs: big.txt's of 160,098 characters (its one line
  // of 160,000 x), the other's of 171.
  EXPECT_EQ(lines[1], sgr(3, "The diff was cut at 150,000 of 160,269 characters; left out: the "
                             "rest of big.txt, z␛[41mRED␛[0m␛]0;TITLE-SET␇.txt."));
  // The agent is told the names as they are.
  std::vector<std::string> texts = sentTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("left out: the rest of big.txt, " + name + "."), std::string::npos);
}


}  // namespace
}  // namespace lumeda
