#include "base/FileUri.h"

#include <cctype>

#include "base/Platform.h"
#include "base/Text.h"

namespace lumeda {

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Characters that no address holds as they are.
bool forbidden(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
      return true;
    default:
      return false;
  }
}

std::optional<std::string> decoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (forbidden(c)) return std::nullopt;
    if (c != '%') {
      out += static_cast<char>(c);
      continue;
    }
    if (i + 2 >= s.size()) return std::nullopt;
    int hi = hexValue(s[i + 1]), lo = hexValue(s[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    int byte = hi * 16 + lo;
    if (byte == 0) return std::nullopt;
    out += static_cast<char>(byte);
    i += 2;
  }
  return out;
}

}  // namespace

std::optional<std::string> FileUri::localPath(std::string_view uri, bool windows) {
  if (uri.size() < 7 || Text::lower(uri.substr(0, 7)) != "file://") return std::nullopt;
  std::string_view rest = uri.substr(7);
  if (rest.find_first_of("?#") != std::string_view::npos) return std::nullopt;
  size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto host = decoded(rest.substr(0, slash));
  auto path = decoded(rest.substr(slash));
  if (!host || !path || *path == "/") return std::nullopt;
  bool local = host->empty() || Text::lower(*host) == "localhost";
  if (!windows) {
    if (!local) return std::nullopt;
    return path;
  }
  std::string p = Text::replaceAll(*path, "/", "\\");
  if (!local) return "\\\\" + *host + p;
  // "\C:\x" names the drive's path.
  if (p.size() >= 3 && std::isalpha(static_cast<unsigned char>(p[1])) && p[2] == ':')
    return p.substr(1);
  return p;
}

std::optional<std::string> FileUri::localPath(std::string_view uri) {
  return localPath(uri, Platform::isWindows());
}

}  // namespace lumeda
