#pragma once
// The /review command: gathers the change, says what is reviewed, has the
// main conversation's agent review it (with a review skill when the
// workspace has one), shows the findings and, with --fix, asks for the
// fixes. The turns themselves are the turn driver's.

#include <optional>
#include <string>

#include "review/ReviewRecords.h"

namespace lumeda {

class Interactive;
class Turns;

struct ReviewCommand {
  // `/review [--fix] [branch or path]` in `session`'s working directory, its
  // turns run by `turns` in the main conversation; `gitLimits` bounds each
  // git run. Fails with std::invalid_argument for two targets and with
  // LumedaException when the change cannot be gathered, before anything is
  // said or sent.
  static void review(Interactive& session, Turns& turns, const std::optional<std::string>& argument,
                     const GitLimits& gitLimits = {});

  // Offers the local branches to the completion of /review's argument.
  static void plugBranches(Interactive& session);
};

}  // namespace lumeda
