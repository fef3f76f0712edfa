#pragma once
// The rows of a slash list: up to MOST choices around the selected one,
// names in one column, descriptions muted, and a footer row with the keys.
// The prompt's list and the list of the text typed ahead during a turn
// share it; each passes its own hint for Enter.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "render/Theme.h"
#include "session/Completion.h"

namespace lumeda {

struct SlashRows {
  static constexpr int32_t MOST = 8;

  // `choices` is not empty; a `selected` outside it highlights no row.
  // Outside text in the choices is painted safe.
  static std::vector<std::string> rows(const Theme& theme, const std::vector<Completion>& choices,
                                       int32_t selected, std::string_view enter);
  // What Tab and Enter put into the line for a choice: its value without trailing white space.
  static std::string_view value(const Completion& choice);
};

}  // namespace lumeda
