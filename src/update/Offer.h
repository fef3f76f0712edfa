#pragma once
// The newest release as the release site describes it. Plain values.

#include <cstdint>
#include <optional>
#include <string>

namespace lumeda {

// The build of a release for one platform.
struct OfferedFile {
  std::string platform;
  std::string fileName;
  std::string downloadUrl;
  std::string sha256;  // hexadecimal, either case
  int64_t size = 0;    // bytes
  std::string signature;  // Base64 of the file's Ed25519 signature

  bool operator==(const OfferedFile&) const = default;
};

struct Offer {
  std::string version;
  std::optional<std::string> publishedAt;
  std::optional<std::string> changelog;  // Markdown
  OfferedFile file;
  // Set when the site says the running version was withdrawn: the reason.
  std::optional<std::string> withdrawnCurrent;

  bool operator==(const Offer&) const = default;
};

}  // namespace lumeda
