#pragma once
// One answer offered by a question an agent left open.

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

class RequestOption {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(id_, label_, description_); }

 public:
  RequestOption(std::string id, std::string label, std::optional<std::string> description)
      : id_(std::move(id)), label_(std::move(label)), description_(std::move(description)) {}

  const std::string& id() const { return id_; }
  const std::string& label() const { return label_; }
  const std::optional<std::string>& description() const { return description_; }

  bool operator==(const RequestOption& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"id", "label", "description"};
    return RecordFormat::text("RequestOption", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const RequestOption& r) {
    return os << r.toString();
  }

 private:
  std::string id_;
  std::string label_;
  std::optional<std::string> description_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::RequestOption> {
  size_t operator()(const lumeda::RequestOption& r) const { return r.hash(); }
};
