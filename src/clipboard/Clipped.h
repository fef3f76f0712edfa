#pragma once
// What a read of the clipboard found: nothing usable, a list of files, one
// picture, or a text. Immutable values, equal by content.

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "client/Picture.h"

namespace lumeda {

class Clipped {
 public:
  struct Empty {
    bool operator==(const Empty&) const = default;
  };
  struct Files {
    std::vector<std::string> paths;
    bool operator==(const Files&) const = default;
  };
  struct Image {
    Picture picture;
    bool operator==(const Image& o) const {
      return picture.bytes() == o.picture.bytes() && picture.type() == o.picture.type();
    }
  };
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };

  Clipped() : value_(Empty{}) {}
  Clipped(Empty v) : value_(v) {}
  Clipped(Files v) : value_(std::move(v)) {}
  Clipped(Image v) : value_(std::move(v)) {}
  Clipped(Text v) : value_(std::move(v)) {}

  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  // The value as that kind, or nothing when it is another kind.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value_);
  }
  bool operator==(const Clipped&) const = default;

 private:
  std::variant<Empty, Files, Image, Text> value_;
};

}  // namespace lumeda
