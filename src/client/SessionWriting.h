#pragma once
// What a running model session is writing at this moment; `since` is in
// milliseconds since the epoch.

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

class SessionWriting {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const {
    return std::tie(tool_, chars_, since_, promptTotal_, promptCached_, promptProcessed_);
  }

 public:
  SessionWriting(std::optional<std::string> tool, int32_t chars, std::optional<int64_t> since,
                 std::optional<int64_t> promptTotal, std::optional<int64_t> promptCached,
                 std::optional<int64_t> promptProcessed)
      : tool_(std::move(tool)),
        chars_(chars),
        since_(std::move(since)),
        promptTotal_(std::move(promptTotal)),
        promptCached_(std::move(promptCached)),
        promptProcessed_(std::move(promptProcessed)) {}

  const std::optional<std::string>& tool() const { return tool_; }
  int32_t chars() const { return chars_; }
  const std::optional<int64_t>& since() const { return since_; }
  const std::optional<int64_t>& promptTotal() const { return promptTotal_; }
  const std::optional<int64_t>& promptCached() const { return promptCached_; }
  const std::optional<int64_t>& promptProcessed() const { return promptProcessed_; }

  bool operator==(const SessionWriting& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"tool",        "chars",        "since",
                                                 "promptTotal", "promptCached", "promptProcessed"};
    return RecordFormat::text("SessionWriting", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const SessionWriting& r) {
    return os << r.toString();
  }

 private:
  std::optional<std::string> tool_;
  int32_t chars_;
  std::optional<int64_t> since_;
  std::optional<int64_t> promptTotal_;
  std::optional<int64_t> promptCached_;
  std::optional<int64_t> promptProcessed_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::SessionWriting> {
  size_t operator()(const lumeda::SessionWriting& r) const { return r.hash(); }
};
