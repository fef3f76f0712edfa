// /review against the fake server's "review" world: the turns go through a
// real conversation over HTTP, and the messages are read back from the
// server's request log.

#include <gtest/gtest.h>

#include "client/Api.h"
#include "client/Conversation.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/ReviewScenario.h"
#include "render/Links.h"
#include "render/Theme.h"
#include "render/TurnCapture.h"
#include "render/TurnRenderer.h"
#include "review/GitRepo.h"
#include "review/Review.h"
#include "review/ReviewCommand.h"

namespace lumeda {
namespace {

using fake::FakeServer;
using fake::ReviewScenario;

const std::string FIX_MESSAGE =
    "Now apply the fixes for the findings you reported, one at a time, with terminal_run. Mark "
    "every command that changes a file dangerous, so the person approves it. Run the tests "
    "afterwards where there are any, and say what you changed.";

class ReviewCommandIt : public ::testing::Test {
 protected:
  void start(bool plain, const std::string& workspaceId) {
    scenario = std::make_unique<ReviewScenario>(server, plain);
    std::optional<Workspace> workspace = api.workspace(workspaceId);
    ASSERT_TRUE(workspace);
    conversation = std::make_unique<Conversation>(api, *workspace, std::nullopt, "auto");
    repo.sh("mkdir src && echo one > src/a.c && echo two > b.txt");
    repo.commitAll("base");
    repo.sh("echo more >> src/a.c && echo more >> b.txt && echo new > c.txt");
  }

  ReviewCommand::Seams seams() {
    return ReviewCommand::Seams{
        repo.root(),
        theme,
        links,
        [this](const std::string& line) { said.push_back(line); },
        [this] { return conversation->workspace().commandMarker(); },
        [this] { return api.skills(conversation->workspace().id(), std::nullopt); },
        [this](const std::string& message) {
          renderer = std::make_unique<TurnRenderer>(theme, output, "collapsed", links,
                                                    [] { return int64_t{0}; });
          conversation->send(message, [&](const ChatEvent& event) { renderer->handle(event); });
          renderer->flush();
        },
        [this] { return renderer ? std::string(renderer->answer()) : std::string(); },
    };
  }

  // The text of every turn posted, in order.
  std::vector<std::string> posted() const {
    std::vector<std::string> texts;
    for (const fake::LoggedRequest& r : server.requests()) {
      if (r.method == "POST" && r.path.ends_with("/stream")) texts.push_back(r.json()["text"]);
    }
    return texts;
  }

  test::GitRepo repo;
  FakeServer server;
  std::unique_ptr<ReviewScenario> scenario;
  LumedaClient client{server.url()};
  Api api{client};
  std::unique_ptr<Conversation> conversation;
  test::TurnCapture output;
  std::unique_ptr<TurnRenderer> renderer;
  Theme theme{{}, ColourDepth::NONE};
  Links links{false, std::nullopt};
  std::vector<std::string> said;
};

TEST_F(ReviewCommandIt, HomeReviewsWithTheSkillAndAsksForTheFixes) {
  start(false, "w1");
  ReviewCommand::review(seams(), std::string("--fix"));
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
  std::vector<std::string> want = {
      "Reviewing the uncommitted changes in " + root + ": 3 files, " +
          std::to_string(close - open) + " characters.",
      "With the skill /code-review",
      "Findings",
      "  high     src/a.c:10 (file://" + root + "/src/a.c) Off by one",
      "  medium   src/b.c (file://" + root + "/src/b.c) The handle ␛[31mleaks",
      "  note     check the cache",
  };
  EXPECT_EQ(said, want);
}

TEST_F(ReviewCommandIt, LabHasNoMarkerSoThePlainPromptGoes) {
  start(false, "w2");
  ReviewCommand::review(seams(), std::nullopt);
  std::vector<std::string> texts = posted();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].rfind("Review this code change: the uncommitted changes in ", 0), 0u);
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[1], "Findings");
}

TEST_F(ReviewCommandIt, AnAnswerWithoutABlockHasNoFindingsAndNoFixTurn) {
  start(true, "w1");
  ReviewCommand::review(seams(), std::string("--fix"));
  EXPECT_EQ(posted().size(), 1u);
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.back(), "No findings.");
}

}  // namespace
}  // namespace lumeda
