#pragma once
// The state of a chat's goal, which the server works at over several
// iterations. `status` is the server's name ("RUNNING", "MET", "EXHAUSTED",
// "STOPPED"); any other text is held unchanged.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "client/RecordFormat.h"

namespace lumeda {

class GoalState {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const {
    return std::tie(goal_, condition_, iteration_, maxIterations_, status_, lastFeedback_);
  }

 public:
  GoalState(std::string goal, std::string condition, int32_t iteration,
            std::optional<int32_t> maxIterations, std::string status,
            std::optional<std::string> lastFeedback)
      : goal_(std::move(goal)),
        condition_(std::move(condition)),
        iteration_(iteration),
        maxIterations_(std::move(maxIterations)),
        status_(std::move(status)),
        lastFeedback_(std::move(lastFeedback)) {}

  const std::string& goal() const { return goal_; }
  const std::string& condition() const { return condition_; }
  int32_t iteration() const { return iteration_; }
  const std::optional<int32_t>& maxIterations() const { return maxIterations_; }
  const std::string& status() const { return status_; }
  const std::optional<std::string>& lastFeedback() const { return lastFeedback_; }

  // "3/10", or "3/∞" without a limit.
  std::string progress() const {
    return std::to_string(iteration_) + "/" +
           (maxIterations_ ? std::to_string(*maxIterations_) : std::string("\u221E"));
  }
  // Compared with case: the server writes its statuses in capitals.
  bool running() const { return status_ == "RUNNING"; }

  bool operator==(const GoalState& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"goal",          "condition", "iteration",
                                                 "maxIterations", "status",    "lastFeedback"};
    return RecordFormat::text("GoalState", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const GoalState& r) {
    return os << r.toString();
  }

 private:
  std::string goal_;
  std::string condition_;
  int32_t iteration_;
  std::optional<int32_t> maxIterations_;
  std::string status_;
  std::optional<std::string> lastFeedback_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::GoalState> {
  size_t operator()(const lumeda::GoalState& r) const { return r.hash(); }
};
