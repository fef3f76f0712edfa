#pragma once
// The server's verdict on this client: whether it is compatible and, when the
// server gives one, why not.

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

class Compatibility {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(compatible_, reason_); }

 public:
  Compatibility(bool compatible, std::optional<std::string> reason)
      : compatible_(compatible), reason_(std::move(reason)) {}

  bool compatible() const { return compatible_; }
  const std::optional<std::string>& reason() const { return reason_; }

  bool operator==(const Compatibility& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"compatible", "reason"};
    return RecordFormat::text("Compatibility", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Compatibility& r) {
    return os << r.toString();
  }

 private:
  bool compatible_;
  std::optional<std::string> reason_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Compatibility> {
  size_t operator()(const lumeda::Compatibility& r) const { return r.hash(); }
};
