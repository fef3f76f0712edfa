#pragma once
// A question that an agent has left open for the person.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "client/RecordFormat.h"
#include "client/RequestOption.h"

namespace lumeda {

class PersonQuestion {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const {
    return std::tie(id_, kind_, askedBy_, question_, options_, items_, multiple_, allowsText_);
  }

 public:
  PersonQuestion(std::string id, std::string kind, std::optional<std::string> askedBy,
                 std::string question, std::vector<RequestOption> options,
                 std::vector<std::string> items, bool multiple, bool allowsText)
      : id_(std::move(id)),
        kind_(std::move(kind)),
        askedBy_(std::move(askedBy)),
        question_(std::move(question)),
        options_(std::move(options)),
        items_(std::move(items)),
        multiple_(multiple),
        allowsText_(allowsText) {}

  const std::string& id() const { return id_; }
  const std::string& kind() const { return kind_; }
  const std::optional<std::string>& askedBy() const { return askedBy_; }
  const std::string& question() const { return question_; }
  const std::vector<RequestOption>& options() const { return options_; }
  const std::vector<std::string>& items() const { return items_; }
  bool multiple() const { return multiple_; }
  bool allowsText() const { return allowsText_; }

  bool operator==(const PersonQuestion& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"id",      "kind",  "askedBy",  "question",
                                                 "options", "items", "multiple", "allowsText"};
    return RecordFormat::text("PersonQuestion", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const PersonQuestion& r) {
    return os << r.toString();
  }

 private:
  std::string id_;
  std::string kind_;
  std::optional<std::string> askedBy_;
  std::string question_;
  std::vector<RequestOption> options_;
  std::vector<std::string> items_;
  bool multiple_;
  bool allowsText_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::PersonQuestion> {
  size_t operator()(const lumeda::PersonQuestion& r) const { return r.hash(); }
};
