#pragma once
#include <array>
#include <cstdint>
#include <string_view>

namespace lumeda {

// The three answers offered under the approval box, in the order of the row.
class ApprovalChoice {
 public:
  enum Value : uint8_t { ONCE, PATTERN, DECLINE };

  constexpr ApprovalChoice(Value value) : value_(value) {}
  constexpr operator Value() const { return value_; }

  static constexpr std::array<Value, 3> ALL = {ONCE, PATTERN, DECLINE};

  constexpr std::string_view label() const {
    switch (value_) {
      case ONCE: return "Approve";
      case PATTERN: return "Approve for pattern";
      default: return "Decline";
    }
  }
  constexpr char key() const {
    switch (value_) {
      case ONCE: return 'a';
      case PATTERN: return 'p';
      default: return 'd';
    }
  }

 private:
  Value value_;
};

}  // namespace lumeda
