#pragma once
// One model session of a chat's family: the main session or one it started.
// Compared by every field, `working` included: callers rely on that to see a
// session change state.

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

class Subagent {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const {
    return std::tie(sessionId_, agent_, about_, active_, depth_, inputTokens_, outputTokens_, cost_,
                    working_);
  }

 public:
  Subagent(std::string sessionId, std::string agent, std::string about, bool active, int32_t depth,
           int64_t inputTokens, int64_t outputTokens, std::optional<std::string> cost, bool working)
      : sessionId_(std::move(sessionId)),
        agent_(std::move(agent)),
        about_(std::move(about)),
        active_(active),
        depth_(depth),
        inputTokens_(inputTokens),
        outputTokens_(outputTokens),
        cost_(std::move(cost)),
        working_(working) {}

  const std::string& sessionId() const { return sessionId_; }
  const std::string& agent() const { return agent_; }
  const std::string& about() const { return about_; }
  bool active() const { return active_; }
  int32_t depth() const { return depth_; }
  int64_t inputTokens() const { return inputTokens_; }
  int64_t outputTokens() const { return outputTokens_; }
  const std::optional<std::string>& cost() const { return cost_; }
  bool working() const { return working_; }

  bool operator==(const Subagent& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"sessionId",    "agent", "about",
                                                 "active",       "depth", "inputTokens",
                                                 "outputTokens", "cost",  "working"};
    return RecordFormat::text("Subagent", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Subagent& r) {
    return os << r.toString();
  }

 private:
  std::string sessionId_;
  std::string agent_;
  std::string about_;
  bool active_;
  int32_t depth_;
  int64_t inputTokens_;
  int64_t outputTokens_;
  std::optional<std::string> cost_;
  bool working_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Subagent> {
  size_t operator()(const lumeda::Subagent& r) const { return r.hash(); }
};
