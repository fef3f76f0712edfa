#pragma once
// A file that the server keeps for the next message.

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

class Attachment {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const { return std::tie(id_, filename_, contentType_, sizeBytes_); }

 public:
  Attachment(int64_t id, std::string filename, std::optional<std::string> contentType,
             int64_t sizeBytes)
      : id_(id),
        filename_(std::move(filename)),
        contentType_(std::move(contentType)),
        sizeBytes_(sizeBytes) {}

  int64_t id() const { return id_; }
  const std::string& filename() const { return filename_; }
  const std::optional<std::string>& contentType() const { return contentType_; }
  int64_t sizeBytes() const { return sizeBytes_; }

  bool operator==(const Attachment& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"id", "filename", "contentType", "sizeBytes"};
    return RecordFormat::text("Attachment", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const Attachment& r) {
    return os << r.toString();
  }

 private:
  int64_t id_;
  std::string filename_;
  std::optional<std::string> contentType_;
  int64_t sizeBytes_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Attachment> {
  size_t operator()(const lumeda::Attachment& r) const { return r.hash(); }
};
