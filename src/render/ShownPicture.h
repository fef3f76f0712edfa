#pragma once
// A picture the answer showed: what the picture notes list and the copy
// command fetches.

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

#include "client/RecordFormat.h"

namespace lumeda {

class ShownPicture {
 public:
  // `url` is relative to the server (an attachment's path) or absolute.
  ShownPicture(std::string label, std::string url)
      : label_(std::move(label)), url_(std::move(url)) {}

  const std::string& label() const { return label_; }
  const std::string& url() const { return url_; }

  bool operator==(const ShownPicture&) const = default;
  size_t hash() const { return RecordFormat::hash(std::tie(label_, url_)); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"label", "url"};
    return RecordFormat::text("ShownPicture", names, std::tie(label_, url_));
  }
  friend std::ostream& operator<<(std::ostream& os, const ShownPicture& r) {
    return os << r.toString();
  }

 private:
  std::string label_;
  std::string url_;
};

}  // namespace lumeda
