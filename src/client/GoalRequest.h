#pragma once
// What the /goal command's parser makes of the person's words. `max` is the
// most iterations; `reviewer` the judging model as the person named it, which
// the caller resolves to a model id itself.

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

class GoalRequest {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(goal_, condition_, max_, reviewer_); }

 public:
  GoalRequest(std::string goal, std::string condition, std::optional<int32_t> max,
              std::optional<std::string> reviewer)
      : goal_(std::move(goal)),
        condition_(std::move(condition)),
        max_(std::move(max)),
        reviewer_(std::move(reviewer)) {}

  const std::string& goal() const { return goal_; }
  const std::string& condition() const { return condition_; }
  const std::optional<int32_t>& max() const { return max_; }
  const std::optional<std::string>& reviewer() const { return reviewer_; }

  bool operator==(const GoalRequest& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"goal", "condition", "max", "reviewer"};
    return RecordFormat::text("GoalRequest", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const GoalRequest& r) {
    return os << r.toString();
  }

 private:
  std::string goal_;
  std::string condition_;
  std::optional<int32_t> max_;
  std::optional<std::string> reviewer_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::GoalRequest> {
  size_t operator()(const lumeda::GoalRequest& r) const { return r.hash(); }
};
