#pragma once
// A chat's token use and cost so far; `cost` is absent until the server
// reports one.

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

class Usage {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(inputTokens_, outputTokens_, cachedInputTokens_, cost_); }

 public:
  Usage(int64_t inputTokens, int64_t outputTokens, int64_t cachedInputTokens,
        std::optional<double> cost)
      : inputTokens_(inputTokens),
        outputTokens_(outputTokens),
        cachedInputTokens_(cachedInputTokens),
        cost_(std::move(cost)) {}

  int64_t inputTokens() const { return inputTokens_; }
  int64_t outputTokens() const { return outputTokens_; }
  int64_t cachedInputTokens() const { return cachedInputTokens_; }
  const std::optional<double>& cost() const { return cost_; }

  // A chat that starts afresh has spent nothing and has no cost yet.
  static Usage zero() { return Usage(0, 0, 0, std::nullopt); }

  // A changed copy: only the fields given in `c` differ.
  struct Changes {
    std::optional<int64_t> inputTokens{};
    std::optional<int64_t> outputTokens{};
    std::optional<int64_t> cachedInputTokens{};
    std::optional<std::optional<double>> cost{};
  };
  Usage copy(const Changes& c) const {
    return Usage(c.inputTokens.value_or(inputTokens_), c.outputTokens.value_or(outputTokens_),
                 c.cachedInputTokens.value_or(cachedInputTokens_), c.cost.value_or(cost_));
  }

  bool operator==(const Usage& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"inputTokens", "outputTokens", "cachedInputTokens",
                                                 "cost"};
    return RecordFormat::text("Usage", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Usage& r) { return os << r.toString(); }

 private:
  int64_t inputTokens_;
  int64_t outputTokens_;
  int64_t cachedInputTokens_;
  std::optional<double> cost_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Usage> {
  size_t operator()(const lumeda::Usage& r) const { return r.hash(); }
};
