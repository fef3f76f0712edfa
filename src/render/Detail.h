#pragma once
// One entry of a turn's details, in the order things happened: a closed
// block of thinking or a finished tool call.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>

#include "client/RecordFormat.h"
#include "render/ThinkingBlock.h"

namespace lumeda {

class Detail {
 public:
  class Thought {
   public:
    explicit Thought(ThinkingBlock block) : block_(std::move(block)) {}

    const ThinkingBlock& block() const { return block_; }

    bool operator==(const Thought&) const = default;
    size_t hash() const { return block_.hash(); }
    std::string toString() const {
      static constexpr std::string_view names[] = {"block"};
      return RecordFormat::text("Thought", names, std::tie(block_));
    }

   private:
    ThinkingBlock block_;
  };

  class Tool {
   public:
    // `arguments` and `result` as the server sent them (as a rule JSON
    // texts); `millis` absent when the call's start was not seen.
    Tool(std::string name, std::string arguments, std::string result, bool failed,
         std::optional<int64_t> millis)
        : name_(std::move(name)),
          arguments_(std::move(arguments)),
          result_(std::move(result)),
          failed_(failed),
          millis_(millis) {}

    const std::string& name() const { return name_; }
    const std::string& arguments() const { return arguments_; }
    const std::string& result() const { return result_; }
    bool failed() const { return failed_; }
    const std::optional<int64_t>& millis() const { return millis_; }

    bool operator==(const Tool&) const = default;
    size_t hash() const { return RecordFormat::hash(fields()); }
    std::string toString() const {
      static constexpr std::string_view names[] = {"name", "arguments", "result", "failed",
                                                   "millis"};
      return RecordFormat::text("Tool", names, fields());
    }

   private:
    std::tuple<const std::string&, const std::string&, const std::string&, const bool&,
               const std::optional<int64_t>&>
    fields() const {
      return std::tie(name_, arguments_, result_, failed_, millis_);
    }

    std::string name_;
    std::string arguments_;
    std::string result_;
    bool failed_;
    std::optional<int64_t> millis_;
  };

  Detail(Thought thought) : value_(std::move(thought)) {}
  Detail(Tool tool) : value_(std::move(tool)) {}

  // The one variant held; nullptr for the other.
  const Thought* thought() const { return std::get_if<Thought>(&value_); }
  const Tool* tool() const { return std::get_if<Tool>(&value_); }
  const std::variant<Thought, Tool>& value() const { return value_; }

  bool operator==(const Detail&) const = default;
  size_t hash() const {
    return std::visit([](const auto& v) { return v.hash(); }, value_) * 2 + value_.index();
  }
  std::string toString() const {
    return std::visit([](const auto& v) { return v.toString(); }, value_);
  }
  friend std::ostream& operator<<(std::ostream& os, const Detail& r) { return os << r.toString(); }

 private:
  std::variant<Thought, Tool> value_;
};

}  // namespace lumeda
