#pragma once
#include <string>
#include <utility>
#include <variant>

namespace lumeda {

// The person's answer to an approval question: run once, run and keep a
// pattern as an allow rule, or decline.
class Approval {
 public:
  struct Once {
    bool operator==(const Once&) const = default;
  };
  struct Pattern {
    std::string pattern;
    bool operator==(const Pattern&) const = default;
  };
  struct Declined {
    bool operator==(const Declined&) const = default;
  };
  using Value = std::variant<Once, Pattern, Declined>;

  Approval(Once v) : value_(v) {}
  Approval(Pattern v) : value_(std::move(v)) {}
  Approval(Declined v) : value_(v) {}

  static Approval once() { return Once{}; }
  static Approval declined() { return Declined{}; }
  static Approval pattern(std::string p) { return Pattern{std::move(p)}; }

  bool isOnce() const { return std::holds_alternative<Once>(value_); }
  bool isDeclined() const { return std::holds_alternative<Declined>(value_); }
  // The kept pattern, or nullptr for the other two answers.
  const Pattern* asPattern() const { return std::get_if<Pattern>(&value_); }
  const Value& value() const { return value_; }

  bool operator==(const Approval&) const = default;

 private:
  Value value_;
};

}  // namespace lumeda
