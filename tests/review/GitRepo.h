#pragma once
// A git repository in a temporary folder, with git isolated from the
// machine's configuration (HOME in the folder, no system or global file, a
// fixed identity) and a wrapper first on PATH that logs every argument
// vector before it runs Debian's git.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Text.h"
#include "support/TestSupport.h"

namespace lumeda::test {

class GitRepo {
 public:
  GitRepo()
      : home_("HOME", tmp_.path().string()),
        noSystem_("GIT_CONFIG_NOSYSTEM", "1"),
        global_("GIT_CONFIG_GLOBAL", "/dev/null"),
        authorName_("GIT_AUTHOR_NAME", "Tess"),
        authorMail_("GIT_AUTHOR_EMAIL", "tess@example.test"),
        committerName_("GIT_COMMITTER_NAME", "Tess"),
        committerMail_("GIT_COMMITTER_EMAIL", "tess@example.test"),
        log_("REVIEW_GIT_LOG", (tmp_ / "git.log").string()),
        path_("PATH", (tmp_ / "bin").string() + ":/usr/bin:/bin") {
    std::filesystem::create_directories(tmp_ / "bin");
    writeFile(tmp_ / "bin" / "git",
              "#!/bin/sh\n"
              "{ sep=''; for a in \"$@\"; do printf '%s%s' \"$sep\" \"$a\"; sep=' '; done; "
              "echo; } >> \"$REVIEW_GIT_LOG\"\n"
              "exec /usr/bin/git \"$@\"\n");
    std::filesystem::permissions(tmp_ / "bin" / "git", std::filesystem::perms::owner_all);
    reset();
  }

  // An empty repository on branch main, in place of what was there.
  void reset() {
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    root_ = std::filesystem::canonical(root_);
    sh("/usr/bin/git init -q -b main");
  }
  // Runs a shell script in the repository (Debian's git directly: not logged).
  void sh(const std::string& script) {
    std::string command = "cd '" + root_.string() + "' && (" + script + ") >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << script;
  }
  void commitAll(const std::string& message) {
    sh("/usr/bin/git add -A && /usr/bin/git commit -q -m '" + message + "'");
  }
  // The logged git runs since the last call, each without the options
  // every run starts with.
  std::vector<std::string> logged() {
    std::vector<std::string> runs;
    std::filesystem::path log = tmp_ / "git.log";
    if (!std::filesystem::exists(log)) return runs;
    const std::string fixed = "-c core.quotepath=off --no-pager ";
    for (const std::string& line : Text::split(readFile(log), '\n')) {
      if (!line.empty()) runs.push_back(line.rfind(fixed, 0) == 0 ? line.substr(fixed.size()) : line);
    }
    std::filesystem::remove(log);
    return runs;
  }

  const std::filesystem::path& root() const { return root_; }
  const TempDir& tmp() const { return tmp_; }

 private:
  TempDir tmp_;
  EnvGuard home_, noSystem_, global_, authorName_, authorMail_, committerName_, committerMail_,
      log_, path_;
  std::filesystem::path root_ = tmp_ / "repo";
};

}  // namespace lumeda::test
