#include "client/Pictures.h"

#include "base/Text.h"

namespace lumeda {

namespace {

uint8_t at(std::string_view b, size_t i) { return static_cast<uint8_t>(b[i]); }

uint32_t bigEndian32(std::string_view b, size_t i) {
  return (uint32_t{at(b, i)} << 24) | (uint32_t{at(b, i + 1)} << 16) |
         (uint32_t{at(b, i + 2)} << 8) | uint32_t{at(b, i + 3)};
}

int32_t bigEndian16(std::string_view b, size_t i) {
  return static_cast<int32_t>((uint32_t{at(b, i)} << 8) | uint32_t{at(b, i + 1)});
}

int32_t littleEndian16(std::string_view b, size_t i) {
  return static_cast<int32_t>(uint32_t{at(b, i)} | (uint32_t{at(b, i + 1)} << 8));
}

std::optional<Pictures::Size> jpegSize(std::string_view b) {
  const size_t n = b.size();
  // Every read below lies within i + 8, and the loop keeps i + 9 below n.
  size_t i = 2;
  while (i + 9 < n) {
    if (at(b, i) != 0xFF) return std::nullopt;
    const uint8_t marker = at(b, i + 1);
    const size_t length = static_cast<size_t>(bigEndian16(b, i + 2));
    const bool startOfFrame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (startOfFrame) return Pictures::Size{bigEndian16(b, i + 7), bigEndian16(b, i + 5)};
    i += 2 + length;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Pictures::sniff(std::string_view b) {
  const size_t n = b.size();
  if (n >= 9 && at(b, 0) == 0x89 && at(b, 1) == 0x50 && at(b, 2) == 0x4E) return "image/png";
  if (n >= 4 && at(b, 0) == 0xFF && at(b, 1) == 0xD8) return "image/jpeg";
  if (n >= 7 && b.substr(0, 3) == "GIF") return "image/gif";
  if (n >= 13 && b.substr(0, 4) == "RIFF" && b.substr(8, 4) == "WEBP") return "image/webp";
  if (n >= 3 && at(b, 0) == 0x42 && at(b, 1) == 0x4D) return "image/bmp";
  return std::nullopt;
}

std::optional<std::string> Pictures::typeOf(std::string_view name) {
  const size_t dot = name.rfind('.');
  const std::string ext =
      dot == std::string_view::npos ? std::string() : Text::lower(name.substr(dot + 1));
  if (ext == "png") return "image/png";
  if (ext == "jpg" || ext == "jpeg") return "image/jpeg";
  if (ext == "gif") return "image/gif";
  if (ext == "webp") return "image/webp";
  if (ext == "bmp") return "image/bmp";
  return std::nullopt;
}

std::string Pictures::extensionOf(std::string_view contentType) {
  const std::string type = Text::lower(contentType.substr(0, contentType.find(';')));
  if (type == "image/png") return "png";
  if (type == "image/jpeg" || type == "image/jpg") return "jpg";
  if (type == "image/gif") return "gif";
  if (type == "image/webp") return "webp";
  if (type == "image/bmp") return "bmp";
  if (type == "image/svg+xml") return "svg";
  return "img";
}

std::optional<Pictures::Size> Pictures::dimensions(std::string_view b) {
  const auto type = sniff(b);
  if (!type) return std::nullopt;
  if (*type == "image/png") {
    if (b.size() < 24) return std::nullopt;
    return Size{static_cast<int32_t>(bigEndian32(b, 16)), static_cast<int32_t>(bigEndian32(b, 20))};
  }
  if (*type == "image/gif") {
    if (b.size() < 10) return std::nullopt;
    return Size{littleEndian16(b, 6), littleEndian16(b, 8)};
  }
  if (*type == "image/jpeg") return jpegSize(b);
  return std::nullopt;
}

}  // namespace lumeda
