#pragma once
// One line of a model session's event log.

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

class SessionLine {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(kind_, actor_, content_, result_, millis_); }

 public:
  SessionLine(std::string kind, std::optional<std::string> actor, std::string content,
              std::optional<std::string> result, std::optional<int64_t> millis)
      : kind_(std::move(kind)),
        actor_(std::move(actor)),
        content_(std::move(content)),
        result_(std::move(result)),
        millis_(std::move(millis)) {}

  const std::string& kind() const { return kind_; }
  const std::optional<std::string>& actor() const { return actor_; }
  const std::string& content() const { return content_; }
  const std::optional<std::string>& result() const { return result_; }
  const std::optional<int64_t>& millis() const { return millis_; }

  bool operator==(const SessionLine& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"kind", "actor", "content", "result", "millis"};
    return RecordFormat::text("SessionLine", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const SessionLine& r) {
    return os << r.toString();
  }

 private:
  std::string kind_;
  std::optional<std::string> actor_;
  std::string content_;
  std::optional<std::string> result_;
  std::optional<int64_t> millis_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::SessionLine> {
  size_t operator()(const lumeda::SessionLine& r) const { return r.hash(); }
};
