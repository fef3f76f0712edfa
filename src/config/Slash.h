#pragma once
// A typed line read as a slash command: the command's own name (an alias
// already resolved) and what followed it, trimmed; none when nothing did.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace lumeda {

struct Slash {
  std::string name;
  std::optional<std::string> argument;

  bool operator==(const Slash&) const = default;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::Slash> {
  size_t operator()(const lumeda::Slash& s) const noexcept {
    std::hash<std::string> h;
    return h(s.name) * 31 + (s.argument ? h(*s.argument) : 0);
  }
};
