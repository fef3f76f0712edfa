#include "session/Keys.h"

#include <stdexcept>

#include "base/Text.h"

namespace lumeda {

const std::vector<Keys::Action>& Keys::ACTIONS() {
  static const std::vector<Action> actions = {
      {"details", "ctrl+o", "expand thoughts and tool calls, and fold them again"},
      {"sessions", "ctrl+t", "this chat's sessions - its own and its agents'"},
      {"send-now", "ctrl+s", "while the agent works, send what you typed into the turn now"},
  };
  return actions;
}

std::optional<int32_t> Keys::code(std::string_view spec) {
  const std::string key = Text::lower(Text::trim(spec));
  // The whole text is "ctrl+" and one letter.
  if (key.size() != 6 || !key.starts_with("ctrl+")) return std::nullopt;
  const char letter = key[5];
  if (letter < 'a' || letter > 'z') return std::nullopt;
  if (RESERVED.find(letter) != std::string_view::npos) return std::nullopt;
  return letter - 96;
}

std::string Keys::label(std::string_view spec) {
  std::string out;
  bool first = true;
  for (std::string part : Text::split(spec, '+')) {
    if (!first) out += '+';
    first = false;
    if (!part.empty()) part.replace(0, 1, Text::upper(part.substr(0, 1)));
    out += part;
  }
  return out;
}

std::string Keys::specFor(std::string_view action, const TextMap& chosen) {
  for (const Action& row : ACTIONS()) {
    if (row.name != action) continue;
    if (auto spec = chosen.get(action); spec && code(*spec)) return *spec;
    return row.byDefault;
  }
  throw std::logic_error("No key action named " + std::string(action) + ".");
}

std::optional<std::string> Keys::specOf(int32_t code) {
  if (code < 1 || code > 26) return std::nullopt;
  return "ctrl+" + std::string(1, static_cast<char>(code + 96));
}

}  // namespace lumeda
