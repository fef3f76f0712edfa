#include "clipboard/OfferedTypes.h"

#include <algorithm>

#include "base/Text.h"
#include "client/Pictures.h"
#include "clipboard/Clipboards.h"

namespace lumeda {

std::vector<std::string> OfferedTypes::listed(const std::string& text) {
  std::vector<std::string> out;
  for (const std::string& line : Text::split(text, '\n')) {
    std::string t = Text::trim(line);
    if (!t.empty()) out.push_back(t);
  }
  return out;
}

bool OfferedTypes::offers(const std::vector<std::string>& offered, const std::string& type) {
  return std::find(offered.begin(), offered.end(), type) != offered.end();
}

std::optional<Clipped> OfferedTypes::picture(const std::vector<std::string>& offered,
                                             const Fetch& fetch, const std::string& tool) {
  for (const std::string& type : Clipboards::IMAGE_TYPES()) {
    if (!offers(offered, type)) continue;
    auto bytes = fetch(type);
    if (!bytes || bytes->empty()) return std::nullopt;
    Clipboards::checkPictureSize(tool, bytes->size());
    // The bytes decide: a PNG offered as image/jpeg is a PNG, and bytes that
    // are no picture are not taken for one.
    auto sniffed = Pictures::sniff(*bytes);
    if (!sniffed) return std::nullopt;
    return Clipped(Clipped::Image{Picture(std::move(*bytes), *sniffed)});
  }
  return std::nullopt;
}

std::optional<Clipped> OfferedTypes::files(const std::vector<std::string>& offered,
                                           const Fetch& fetch) {
  if (!offers(offered, "text/uri-list")) return std::nullopt;
  auto bytes = fetch("text/uri-list");
  if (!bytes) return std::nullopt;
  auto paths = Clipboards::paths(*bytes);
  if (paths.empty()) return std::nullopt;
  return Clipped(Clipped::Files{std::move(paths)});
}

}  // namespace lumeda
