#pragma once
#include <string>
#include <utility>
#include <variant>

#include "base/Json.h"

namespace lumeda {

// What the handling of one terminal-door job sends back: a result object or
// a sentence for the agent explaining why there is none.
class Answer {
 public:
  struct Done {
    JsonNode result;
    bool operator==(const Done&) const = default;
  };
  struct Failed {
    std::string error;
    bool operator==(const Failed&) const = default;
  };

  Answer(Done v) : value_(std::move(v)) {}
  Answer(Failed v) : value_(std::move(v)) {}

  static Answer done(JsonNode result) { return Done{std::move(result)}; }
  static Answer failed(std::string error) { return Failed{std::move(error)}; }

  const Done* asDone() const { return std::get_if<Done>(&value_); }
  const Failed* asFailed() const { return std::get_if<Failed>(&value_); }

  // The body posted to the door: {"result": ...} or {"error": "..."}.
  JsonNode body() const {
    JsonNode out = Json::obj();
    if (const Done* d = asDone()) {
      out["result"] = d->result;
    } else {
      out["error"] = std::get<Failed>(value_).error;
    }
    return out;
  }

  bool operator==(const Answer&) const = default;

 private:
  std::variant<Done, Failed> value_;
};

}  // namespace lumeda
