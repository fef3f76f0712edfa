#pragma once
// Whether the person's own Personal Coder can answer chats.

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

class PersonalCoderStatus {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(available_, reason_, connected_); }

 public:
  PersonalCoderStatus(bool available, std::optional<std::string> reason, bool connected)
      : available_(available), reason_(std::move(reason)), connected_(connected) {}

  bool available() const { return available_; }
  const std::optional<std::string>& reason() const { return reason_; }
  bool connected() const { return connected_; }

  bool operator==(const PersonalCoderStatus& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"available", "reason", "connected"};
    return RecordFormat::text("PersonalCoderStatus", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const PersonalCoderStatus& r) {
    return os << r.toString();
  }

 private:
  bool available_;
  std::optional<std::string> reason_;
  bool connected_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::PersonalCoderStatus> {
  size_t operator()(const lumeda::PersonalCoderStatus& r) const { return r.hash(); }
};
