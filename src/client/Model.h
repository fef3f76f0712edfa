#pragma once
// A model of the workspace, offered as the judge of a goal.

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

class Model {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(id_, name_); }

 public:
  Model(std::string id, std::string name) : id_(std::move(id)), name_(std::move(name)) {}

  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }

  bool operator==(const Model& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"id", "name"};
    return RecordFormat::text("Model", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Model& r) { return os << r.toString(); }

 private:
  std::string id_;
  std::string name_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Model> {
  size_t operator()(const lumeda::Model& r) const { return r.hash(); }
};
