#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).

#include <optional>
#include <string>
#include <string_view>

namespace lumeda {

struct Base64 {
  static std::string encode(std::string_view bytes);
  // The decoded bytes, or nothing when the text holds a character outside
  // the alphabet, padding anywhere but at the end, or a last group of one
  // character. Missing padding is accepted.
  static std::optional<std::string> decode(std::string_view text);
};

}  // namespace lumeda
