#pragma once
// The /review command: gathers the change, says what is reviewed, has the
// main conversation's agent review it (with a review skill when the
// workspace has one), shows the findings and, with --fix, asks for the
// fixes. What it needs of the session comes through `ReviewCommand::Seams`,
// so the turn itself is the turn driver's.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client/Skill.h"
#include "review/ReviewRecords.h"

namespace lumeda {

class Interactive;
class Links;
class Theme;

struct ReviewCommand {
  struct Seams {
    // The session's working directory.
    std::filesystem::path cwd;
    const Theme& theme;
    const Links& links;
    // Prints one painted line above the prompt.
    std::function<void(const std::string&)> say;
    // The skill marker of the main conversation's workspace, if it has one.
    std::function<std::optional<std::string>()> marker;
    // The skills within the agent's reach; empty when they cannot be had.
    std::function<std::vector<Skill>()> skills;
    // Runs one turn of the main conversation with this message; the turn
    // shows the answer and reports its own failures.
    std::function<void(const std::string&)> turn;
    // The text of the last turn's answer as it arrived; "" when none.
    std::function<std::string()> lastAnswer;
    // How long one git run may take.
    GitLimits gitLimits{};
  };

  // `/review [--fix] [branch or path]`. Fails with std::invalid_argument
  // for two targets and with LumedaException when the change cannot be
  // gathered, before anything is said or sent.
  static void review(const Seams& seams, const std::optional<std::string>& argument);

  // The seams over a session; `turn` runs a turn of its main conversation.
  static Seams seamsOf(Interactive& session, std::function<void(const std::string&)> turn);
  // Offers the local branches to the completion of /review's argument.
  static void plugBranches(Interactive& session);
};

}  // namespace lumeda
