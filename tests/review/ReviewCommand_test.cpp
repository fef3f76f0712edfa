// /review over a real session, in a real git repository, without a server:
// the branches offered to completion.

#include "review/ReviewCommand.h"

#include <gtest/gtest.h>

#include "review/GitRepo.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;

// The branches of the session's repository are offered to completion.
struct ReviewSessionTest : test::SessionFixture {
  test::GitRepo repo;
};

TEST_F(ReviewSessionTest, BranchesAreOfferedToCompletion) {
  repo.sh("echo a > a.txt && /usr/bin/git add a.txt && /usr/bin/git commit -q -m a && "
          "/usr/bin/git branch docs");
  fs::path before = fs::current_path();
  fs::current_path(repo.root());
  make(Config{});
  fs::current_path(before);
  ASSERT_EQ(session->cwd(), repo.root());

  ReviewCommand::plugBranches(*session);
  EXPECT_EQ(session->sourceHooks.branches(), (std::vector<std::string>{"docs", "main"}));
}

}  // namespace
}  // namespace lumeda
