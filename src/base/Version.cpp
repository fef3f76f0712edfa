#include "base/Version.h"

#include "base/Text.h"

namespace lumeda {

extern const std::string_view kVersionProperties;

namespace {
constexpr const char* kDev = "0.0.0-dev";
}

std::string Version::fromProperties(std::optional<std::string_view> properties) {
  if (!properties) return kDev;
  std::optional<std::string> value;
  std::string_view rest = *properties;
  while (!rest.empty()) {
    size_t end = rest.find_first_of("\r\n");
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    size_t start = line.find_first_not_of(" \t\f");
    if (start == std::string_view::npos) continue;
    line = line.substr(start);
    if (line[0] == '#' || line[0] == '!') continue;
    size_t sep = line.find_first_of("=:");
    std::string key = Text::trim(line.substr(0, sep));
    if (key != "version") continue;
    std::string_view v = sep == std::string_view::npos ? std::string_view{} : line.substr(sep + 1);
    size_t vs = v.find_first_not_of(" \t\f");
    value = std::string(vs == std::string_view::npos ? std::string_view{} : v.substr(vs));
  }
  if (!value || Text::trim(*value).empty() || value->starts_with("$")) return kDev;
  return *value;
}

const std::string& Version::VERSION() {
  static const std::string version = fromProperties(kVersionProperties);
  return version;
}

}  // namespace lumeda
