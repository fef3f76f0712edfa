#pragma once
// One row of the slash-command table: the name, the usage hint shown after
// it (none for commands that take nothing) and the one-line summary.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace lumeda {

struct SlashCommand {
  std::string_view name;
  std::optional<std::string_view> argument;
  std::string_view summary;

  constexpr bool operator==(const SlashCommand&) const = default;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::SlashCommand> {
  size_t operator()(const lumeda::SlashCommand& c) const noexcept {
    std::hash<std::string_view> h;
    size_t seed = h(c.name);
    seed = seed * 31 + (c.argument ? h(*c.argument) : 0);
    return seed * 31 + h(c.summary);
  }
};
