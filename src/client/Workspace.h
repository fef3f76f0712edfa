#pragma once
// A workspace on the server.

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

class Workspace {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(id_, name_, commandMarker_); }

 public:
  Workspace(std::string id, std::string name, std::optional<std::string> commandMarker)
      : id_(std::move(id)), name_(std::move(name)), commandMarker_(std::move(commandMarker)) {}

  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::optional<std::string>& commandMarker() const { return commandMarker_; }

  bool operator==(const Workspace& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"id", "name", "commandMarker"};
    return RecordFormat::text("Workspace", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Workspace& r) {
    return os << r.toString();
  }

 private:
  std::string id_;
  std::string name_;
  std::optional<std::string> commandMarker_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Workspace> {
  size_t operator()(const lumeda::Workspace& r) const { return r.hash(); }
};
