#pragma once
// An agent of a workspace; its skill catalogs and hidden skills decide which
// skills are within its reach.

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

class Agent {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const {
    return std::tie(id_, name_, description_, enabled_, skillCatalogs_, hiddenSkills_);
  }

 public:
  Agent(std::string id, std::string name, std::optional<std::string> description, bool enabled,
        std::vector<std::string> skillCatalogs, std::vector<std::string> hiddenSkills)
      : id_(std::move(id)),
        name_(std::move(name)),
        description_(std::move(description)),
        enabled_(enabled),
        skillCatalogs_(std::move(skillCatalogs)),
        hiddenSkills_(std::move(hiddenSkills)) {}

  const std::string& id() const { return id_; }
  const std::string& name() const { return name_; }
  const std::optional<std::string>& description() const { return description_; }
  bool enabled() const { return enabled_; }
  const std::vector<std::string>& skillCatalogs() const { return skillCatalogs_; }
  const std::vector<std::string>& hiddenSkills() const { return hiddenSkills_; }

  bool operator==(const Agent& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"id",      "name",          "description",
                                                 "enabled", "skillCatalogs", "hiddenSkills"};
    return RecordFormat::text("Agent", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Agent& r) { return os << r.toString(); }

 private:
  std::string id_;
  std::string name_;
  std::optional<std::string> description_;
  bool enabled_;
  std::vector<std::string> skillCatalogs_;
  std::vector<std::string> hiddenSkills_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Agent> {
  size_t operator()(const lumeda::Agent& r) const { return r.hash(); }
};
