#pragma once
// /review: the argument, the prompt that asks an agent to review the local
// git change, the choice of a review skill, the findings block read back from
// the answer and the lines that show it; and the change itself, cut into
// file diffs and kept within what one message may carry.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Platform.h"
#include "client/Skill.h"
#include "review/ReviewRecords.h"

namespace lumeda {

class Links;
class Theme;

struct Review {
  // The most characters (UTF-16 units) of the diff sent to the agent.
  static constexpr size_t LIMIT = 150'000;
  // The outcome of one git run: its exit code and its standard output.
  struct Ran {
    int exit = 0;
    std::string out;
    bool operator==(const Ran&) const = default;
  };

  static const std::string INSTRUCTION;
  static const std::string VERIFY;
  static const std::string FORMAT;
  static const std::string fixMessage;

  // Fails with std::invalid_argument when more than one target is named.
  static ReviewRequest parse(const std::optional<std::string>& argument);
  static std::string message(const ReviewDiff& diff, const std::optional<std::string>& skillCall);
  static std::optional<Skill> skillFor(const std::vector<Skill>& skills);
  static std::vector<Finding> findings(std::string_view answer);
  static std::vector<std::string> render(const std::vector<Finding>& findings,
                                         const std::filesystem::path& root, const Theme& theme,
                                         const Links& links);

  // Runs git with `args` in `dir` (standard error dropped). Fails with
  // LumedaException when git cannot be started or runs past `limits`; the
  // exit code is the caller's to judge.
  static Ran git(const std::filesystem::path& dir, const std::vector<std::string>& args,
                 const GitLimits& limits = {});
  // The program that `git` starts: found on PATH only, and on Windows only
  // in absolute PATH folders, never in the folder being reviewed.
  static std::optional<std::filesystem::path> gitProgram(const Platform::Env& env, bool windows);
  // The change the request names, seen from `cwd`, kept within LIMIT.
  static ReviewDiff gather(const ReviewRequest& request, const std::filesystem::path& cwd,
                           const GitLimits& limits = {});
  // The uncommitted changes (tracked, then untracked files), under `path`
  // when one is given. Once the files so far are past LIMIT, a further
  // untracked file keeps only its name and length: it can only be left out.
  static std::vector<FileDiff> uncommitted(const std::filesystem::path& root, bool hasHead,
                                           const std::optional<std::string>& path,
                                           const GitLimits& limits = {});
  // The local branch names of the repository around `cwd`; empty on any
  // failure.
  static std::vector<std::string> branches(const std::filesystem::path& cwd) noexcept;

  // A count with a comma between groups of three digits: "150,000".
  static std::string grouped(size_t n);

  static std::vector<FileDiff> splitFiles(std::string_view diff);
  // An untracked file as a new-file diff; nothing for a file that is not
  // regular (a link is not followed), lies outside the root, is too large
  // or binary.
  static std::optional<std::string> newFile(const std::filesystem::path& root,
                                            const std::string& name);
  static ReviewDiff cap(const std::filesystem::path& root, std::string description,
                        const std::vector<FileDiff>& files, size_t limit = LIMIT);
};

}  // namespace lumeda
