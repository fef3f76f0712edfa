#pragma once
// Stateless operations on picture bytes and names: the MIME type told from
// the first bytes or from a file name, the file extension of a MIME type, and
// the pixel size read from a PNG, GIF or JPEG header without decoding the
// picture. Only header bytes are read, and never past the last byte, so a
// truncated or hostile picture yields nothing rather than a wrong read.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace lumeda {

struct Pictures {
  using Size = std::pair<int32_t, int32_t>;  // width, height

  // The MIME type recognised from the first bytes, or nothing.
  static std::optional<std::string> sniff(std::string_view bytes);
  // The MIME type a file name's extension stands for, or nothing.
  static std::optional<std::string> typeOf(std::string_view name);
  // The file extension for a MIME type (parameters ignored), "img" when none.
  static std::string extensionOf(std::string_view contentType);
  // The pixel size of a PNG, GIF or JPEG picture, or nothing.
  static std::optional<Size> dimensions(std::string_view bytes);
};

}  // namespace lumeda
