#pragma once
// One message of a chat's history.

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

class Message {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(role_, content_, thinking_, thinkingMillis_, at_); }

 public:
  Message(std::string role, std::string content, std::optional<std::string> thinking,
          std::optional<int64_t> thinkingMillis, std::optional<std::string> at)
      : role_(std::move(role)),
        content_(std::move(content)),
        thinking_(std::move(thinking)),
        thinkingMillis_(std::move(thinkingMillis)),
        at_(std::move(at)) {}

  const std::string& role() const { return role_; }
  const std::string& content() const { return content_; }
  const std::optional<std::string>& thinking() const { return thinking_; }
  const std::optional<int64_t>& thinkingMillis() const { return thinkingMillis_; }
  const std::optional<std::string>& at() const { return at_; }

  bool operator==(const Message& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"role", "content", "thinking", "thinkingMillis",
                                                 "at"};
    return RecordFormat::text("Message", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Message& r) { return os << r.toString(); }

 private:
  std::string role_;
  std::string content_;
  std::optional<std::string> thinking_;
  std::optional<int64_t> thinkingMillis_;
  std::optional<std::string> at_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Message> {
  size_t operator()(const lumeda::Message& r) const { return r.hash(); }
};
