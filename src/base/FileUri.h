#pragma once
// "file:" addresses turned into local paths, the one place that does it.

#include <optional>
#include <string>
#include <string_view>

namespace lumeda {

struct FileUri {
  // The local path a "file://" address names, or nothing. Percent escapes
  // are decoded. Elsewhere than Windows only a local host ("" or
  // "localhost") is taken: file://otherhost/etc/x must not name this
  // computer's /etc/x. On Windows another host gives its network path
  // (\\host\share\x) and "/C:/x" gives "C:\x". A query, a fragment, a bad
  // or NUL escape, a character an address may not hold, or an empty path
  // gives nothing.
  static std::optional<std::string> localPath(std::string_view uri, bool windows);
  static std::optional<std::string> localPath(std::string_view uri);
};

}  // namespace lumeda
