#pragma once
// /review: the argument, the prompt that asks an agent to review the local
// git change, the choice of a review skill, the findings block read back from
// the answer and the lines that show it; and the change itself, cut into
// file diffs and kept within what one message may carry.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/Skill.h"
#include "review/ReviewRecords.h"

namespace lumeda {

class Links;
class Theme;

struct Review {
  // The most characters (UTF-16 units) of the diff sent to the agent.
  static constexpr size_t LIMIT = 150'000;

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

  static std::vector<FileDiff> splitFiles(std::string_view diff);
  // An untracked file as a new-file diff; nothing for a file that is not
  // regular, too large or binary.
  static std::optional<std::string> newFile(const std::filesystem::path& root,
                                            const std::string& name);
  static ReviewDiff cap(const std::filesystem::path& root, std::string description,
                        const std::vector<FileDiff>& files, size_t limit = LIMIT);
};

}  // namespace lumeda
