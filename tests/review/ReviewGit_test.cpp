// Gathering the change from real git repositories made in a temporary folder.

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "review/GitRepo.h"
#include "review/Review.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;
using test::EnvGuard;
using test::TempDir;
using test::writeFile;

class ReviewGitTest : public ::testing::Test {
 protected:
  void sh(const std::string& script) { repo_.sh(script); }
  void commitAll(const std::string& message) { repo_.commitAll(message); }
  std::vector<std::string> logged() { return repo_.logged(); }
  std::string failure(const ReviewRequest& request, const fs::path& cwd,
                      const GitLimits& limits = {}) {
    try {
      Review::gather(request, cwd, limits);
    } catch (const LumedaException& e) {
      return e.what();
    }
    return "(no failure)";
  }

  test::GitRepo repo_;
  const TempDir& tmp_ = repo_.tmp();
  const fs::path& root_ = repo_.root();
};

bool contains(const std::vector<std::string>& runs, const std::string& run) {
  return std::find(runs.begin(), runs.end(), run) != runs.end();
}

TEST_F(ReviewGitTest, WhatIsReviewed) {
  struct Case {
    const char* label;
    std::string setup;
    std::string cwd;  // relative to the repository
    std::optional<std::string> target;
    std::string description;  // "{root}" stands for the repository's top level
    std::vector<std::string> files;
    std::vector<std::string> inDiff;
    std::vector<std::string> notInDiff;
    std::vector<std::string> runs;  // git runs expected among those logged
  };
  const std::string base =
      "mkdir -p sub docs && echo one > a.txt && echo d > docs/r.txt && echo s > sub/s.txt && "
      "/usr/bin/git add -A && /usr/bin/git commit -q -m base";
  const Case cases[] = {
      {"started in a subdirectory",
       base + " && echo two >> a.txt",
       "sub",
       std::nullopt,
       "the uncommitted changes in {root}",
       {"a.txt"},
       {"+two\n"},
       {},
       {"rev-parse --show-toplevel", "rev-parse --verify --quiet HEAD",
        "diff --no-color --no-ext-diff HEAD", "ls-files --others --exclude-standard -z"}},
      {"a dot in the top level",
       base + " && echo two >> a.txt",
       "",
       ".",
       "the uncommitted changes under .",
       {"a.txt"},
       {"+two\n"},
       {},
       {"rev-parse --verify --quiet .^{commit}", "diff --no-color --no-ext-diff HEAD -- .",
        "ls-files --others --exclude-standard -z -- ."}},
      {"a folder below",
       base + " && echo two >> a.txt && echo t >> sub/s.txt",
       "",
       "sub",
       "the uncommitted changes under sub",
       {"sub/s.txt"},
       {"+t\n"},
       {"+two"},
       {"diff --no-color --no-ext-diff HEAD -- sub"}},
      {"no commits: staged, then unstaged, then untracked",
       "echo staged > s.txt && /usr/bin/git add s.txt && echo unstaged >> s.txt && echo u > u.txt",
       "",
       std::nullopt,
       "the uncommitted changes in {root}",
       {"s.txt", "s.txt", "u.txt"},
       {"+staged\n", "+unstaged\n", "diff --git a/u.txt b/u.txt\nnew file mode 100644\n"},
       {},
       {"diff --no-color --no-ext-diff --cached", "diff --no-color --no-ext-diff"}},
      {"untracked files",
       base + " && : > empty.txt && printf 'x\\r\\ny\\r\\n' > crlf.txt && "
              "printf 'ab\\0cd' > binary.bin && head -c 1000001 /dev/zero | tr '\\0' a > big.txt",
       "",
       std::nullopt,
       "the uncommitted changes in {root}",
       {"crlf.txt", "empty.txt"},
       {"+++ b/empty.txt\n@@ -0,0 +1,0 @@\n", "@@ -0,0 +1,2 @@\n+x\n+y\n"},
       {"\r", "binary.bin", "big.txt"},
       {}},
      {"a name git quotes stays with the file before it",
       base + " && echo q > 'q\"x.txt' && /usr/bin/git add -A && /usr/bin/git commit -q -m q && "
              "echo two >> a.txt && echo r >> 'q\"x.txt'",
       "",
       std::nullopt,
       "the uncommitted changes in {root}",
       {"a.txt"},
       {"+two\ndiff --git \"a/q\\\"x.txt\" \"b/q\\\"x.txt\"\n"},
       {},
       {}},
      {"a branch beside a folder of its name is the branch",
       base + " && /usr/bin/git branch docs && echo more >> docs/r.txt && "
              "/usr/bin/git commit -q -am more && echo two >> a.txt",
       "",
       "docs",
       "the commits on HEAD since it left docs",
       {"docs/r.txt"},
       {"+more\n"},
       {"+two"},
       {"rev-parse --verify --quiet docs^{commit}", "merge-base docs HEAD"}},
      {"commits only on a feature branch with uncommitted edits",
       base + " && /usr/bin/git checkout -q -b feature && echo f > f.txt && "
              "/usr/bin/git add f.txt && /usr/bin/git commit -q -m f && echo two >> a.txt && "
              "echo u > untracked.txt",
       "",
       "main",
       "the commits on HEAD since it left main",
       {"f.txt"},
       {"+f\n"},
       {"+two", "untracked"},
       {"merge-base main HEAD"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    repo_.reset();
    sh(c.setup);
    logged();
    ReviewDiff diff = Review::gather({c.target, false}, root_ / c.cwd);
    EXPECT_EQ(diff.root, root_);
    EXPECT_EQ(diff.description, Text::replaceAll(c.description, "{root}", root_.string()));
    EXPECT_EQ(diff.files, c.files);
    for (const std::string& text : c.inDiff) EXPECT_NE(diff.diff.find(text), std::string::npos) << text;
    for (const std::string& text : c.notInDiff) EXPECT_EQ(diff.diff.find(text), std::string::npos) << text;
    EXPECT_FALSE(diff.cut);
    std::vector<std::string> runs = logged();
    for (const std::string& run : c.runs) EXPECT_TRUE(contains(runs, run)) << run;
  }
}

TEST_F(ReviewGitTest, FailureSentences) {
  fs::path outside = tmp_ / "plain";
  fs::create_directories(outside);
  EXPECT_EQ(failure({}, outside),
            outside.string() +
                " is not inside a git repository. /review reviews the changes of the repository "
                "Lumeda Shell runs in.");
  EXPECT_EQ(failure({}, root_), "Nothing to review: there are no changes in uncommitted changes in " +
                                    root_.string() + ".");
  writeFile(root_ / "a.txt", "a\n");
  commitAll("base");
  EXPECT_EQ(failure({}, root_), "Nothing to review: there are no changes in uncommitted changes in " +
                                    root_.string() + ".");
  EXPECT_EQ(failure({"main"}, root_),
            "Nothing to review: there are no changes in commits on HEAD since it left main.");
  sh("/usr/bin/git checkout -q --orphan orphan && /usr/bin/git commit -q -m alone && "
     "/usr/bin/git checkout -q main");
  EXPECT_EQ(failure({"orphan"}, root_), "orphan and HEAD share no history to compare.");
  EXPECT_EQ(failure({"nowhere"}, root_),
            "\"nowhere\" is neither a branch or commit nor a path here.");

  EnvGuard noGit("PATH", (tmp_ / "none").string());
  EXPECT_EQ(failure({}, root_), "git is not installed here, and /review needs it.");
  EXPECT_TRUE(Review::branches(root_).empty());
}

TEST_F(ReviewGitTest, Branches) {
  EXPECT_TRUE(Review::branches(tmp_.path()).empty());  // outside a repository
  writeFile(root_ / "a.txt", "a\n");
  commitAll("base");
  sh("/usr/bin/git branch docs && /usr/bin/git branch feature/x");
  logged();
  EXPECT_EQ(Review::branches(root_), (std::vector<std::string>{"docs", "feature/x", "main"}));
  EXPECT_EQ(logged(),
            (std::vector<std::string>{"for-each-ref --format=%(refname:short) refs/heads"}));
}

// Whether the process has ended: gone, or only left for its parent to reap.
bool ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool endsSoon(pid_t pid) {
  for (int i = 0; i < 100; ++i) {
    if (ended(pid)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

TEST_F(ReviewGitTest, AHangingGitIsEndedWithAllItStarted) {
  writeFile(root_ / "a.txt", "a\n");
  commitAll("base");
  fs::path pidFile = tmp_ / "filter.pid";
  writeFile(root_ / ".gitattributes", "*.txt diff=slow\n");
  sh("/usr/bin/git config diff.slow.textconv \"sh -c 'echo \\$\\$ > " + pidFile.string() +
     "; exec sleep 600' --\" && echo b >> a.txt");
  using namespace std::chrono_literals;
  EXPECT_EQ(failure({}, root_, {60s, 500ms}), "git diff took longer than a minute.");
  ASSERT_TRUE(fs::exists(pidFile));
  EXPECT_TRUE(endsSoon(std::stoi(test::readFile(pidFile)))) << "the filter's sleep is still running";
}

// git's limits with a stand-in for git: how long it may write, how long it
// may stay silent with its output open, and how long it may take to end
// once its output has ended.
TEST(ReviewGitLimitsTest, TheLimitCountsAfterTheOutputAndSilenceIsEnded) {
  using namespace std::chrono_literals;
  TempDir dir;
  fs::create_directories(dir / "bin");
  EnvGuard path("PATH", (dir / "bin").string() + ":/usr/bin:/bin");
  const std::string pidFile = (dir / "left.pid").string();
  const std::string late = "git diff took longer than a minute.";
  struct Case {
    const char* label;
    std::string script;
    GitLimits limits;
    std::string failure;  // empty: it succeeds
    int exit;
    std::string out;
  };
  const Case cases[] = {
      {"writes for longer than the limit, never silent for long",
       "for i in 1 2 3 4 5 6 7 8; do echo \"line $i\"; sleep 0.05; done", {100ms, 5s}, "", 0,
       "line 1\nline 2\nline 3\nline 4\nline 5\nline 6\nline 7\nline 8\n"},
      {"ends its output, then ends within the limit", "echo a; exec >&-; sleep 0.1; exit 3",
       {5s, 5s}, "", 3, "a\n"},
      {"ends its output, then runs on", "echo a; exec >&-; echo $$ > " + pidFile + "; exec sleep 600",
       {300ms, 5s}, late, 0, ""},
      {"silent from its start", "echo $$ > " + pidFile + "; exec sleep 600", {5s, 300ms}, late, 0, ""},
      {"silent after its first byte", "echo $$ > " + pidFile + "; echo a; exec sleep 600",
       {5s, 300ms}, late, 0, ""},
      {"a child holds the output after git ended",
       "sleep 600 & echo $! > " + pidFile + "; echo a; exit 0", {5s, 300ms}, late, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(pidFile);
    writeFile(dir / "bin" / "git", "#!/bin/sh\n" + c.script + "\n");
    fs::permissions(dir / "bin" / "git", fs::perms::owner_all);
    if (c.failure.empty()) {
      Review::Ran ran = Review::git(dir.path(), {"diff"}, c.limits);
      EXPECT_EQ(ran.exit, c.exit);
      EXPECT_EQ(ran.out, c.out);
      continue;
    }
    try {
      Review::git(dir.path(), {"diff"}, c.limits);
      ADD_FAILURE() << "no failure";
    } catch (const LumedaException& e) {
      EXPECT_EQ(std::string(e.what()), c.failure);
    }
    ASSERT_TRUE(fs::exists(pidFile));
    EXPECT_TRUE(endsSoon(std::stoi(test::readFile(pidFile)))) << "a process was left running";
  }
}

TEST_F(ReviewGitTest, LinksAndSpecialFilesAreNotRead) {
  writeFile(root_ / "a.txt", "a\n");
  commitAll("base");
  fs::create_directories(tmp_ / "secret");
  writeFile(tmp_ / "secret" / "id_key", "MARKER-7311\n");
  fs::create_symlink(tmp_ / "secret" / "id_key", root_ / "notes");
  fs::create_directory_symlink(tmp_ / "secret", root_ / "out");
  writeFile(root_ / "plain.txt", "p\n");
  ReviewDiff diff = Review::gather({}, root_);
  EXPECT_EQ(diff.files, (std::vector<std::string>{"plain.txt"}));
  EXPECT_EQ(diff.diff.find("MARKER-7311"), std::string::npos);
  // A name whose folders lead outside the repository.
  EXPECT_FALSE(Review::newFile(root_, "out/id_key"));

  ASSERT_EQ(::mkfifo((root_ / "pipe").c_str(), 0600), 0);
  auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(Review::newFile(root_, "pipe"));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
}

TEST_F(ReviewGitTest, UntrackedFilesPastTheLimitKeepOnlyTheirLength) {
  writeFile(root_ / "a.txt", "a\n");
  commitAll("base");
  const std::string body = std::string(89'999, 'x') + "\n";
  for (const char* name : {"u1.txt", "u2.txt", "u3.txt"}) writeFile(root_ / name, body);
  std::vector<FileDiff> files = Review::uncommitted(root_, true, std::nullopt);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_FALSE(files[0].text.empty());
  EXPECT_FALSE(files[1].text.empty());
  EXPECT_TRUE(files[2].text.empty());
  size_t each = Text::utf16Length(files[0].text);
  EXPECT_EQ(files[2].length, each);
  ReviewDiff diff = Review::cap(root_, "d", files);
  EXPECT_EQ(diff.cut, "The diff was cut at 150,000 of " + std::to_string(3 * each / 1000) + "," +
                          std::to_string(3 * each % 1000 + 1000).substr(1) +
                          " characters; left out: u2.txt, u3.txt.");
}

TEST_F(ReviewGitTest, GitComesFromThePathOnly) {
  EXPECT_EQ(Review::gitProgram({{"PATH", (tmp_ / "bin").string() + ":/usr/bin"}}, false),
            tmp_ / "bin" / "git");
  // On Windows a git.exe inside the reviewed folder is never taken.
  fs::create_directories(tmp_ / "win");
  writeFile(root_ / "git.exe", "");
  writeFile(tmp_ / "win" / "git.exe", "");
  fs::path before = fs::current_path();
  fs::current_path(root_);
  auto fromPath = Review::gitProgram({{"PATH", ".;" + (tmp_ / "win").string()}}, true);
  auto none = Review::gitProgram({{"PATH", ".;repo"}}, true);
  fs::current_path(before);
  EXPECT_EQ(fromPath, tmp_ / "win" / "git.exe");
  EXPECT_EQ(none, std::nullopt);
}

}  // namespace
}  // namespace lumeda
