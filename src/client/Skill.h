#pragma once
// A skill that can be named in a message; `plugin` is set for a plugin's skill.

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

class Skill {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(key_, name_, description_, catalog_, plugin_); }

 public:
  Skill(std::string key, std::string name, std::optional<std::string> description,
        std::string catalog, std::optional<std::string> plugin)
      : key_(std::move(key)),
        name_(std::move(name)),
        description_(std::move(description)),
        catalog_(std::move(catalog)),
        plugin_(std::move(plugin)) {}

  const std::string& key() const { return key_; }
  const std::string& name() const { return name_; }
  const std::optional<std::string>& description() const { return description_; }
  const std::string& catalog() const { return catalog_; }
  const std::optional<std::string>& plugin() const { return plugin_; }

  bool operator==(const Skill& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"key", "name", "description", "catalog", "plugin"};
    return RecordFormat::text("Skill", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Skill& r) { return os << r.toString(); }

 private:
  std::string key_;
  std::string name_;
  std::optional<std::string> description_;
  std::string catalog_;
  std::optional<std::string> plugin_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Skill> {
  size_t operator()(const lumeda::Skill& r) const { return r.hash(); }
};
