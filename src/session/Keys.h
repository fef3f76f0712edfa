#pragma once
// The actions a person can give a key of their own choosing, the grammar of
// such a key ("ctrl+" and a letter), and how a key is shown. Stateless: the
// choices live in the configuration's `keys` map.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/TextMap.h"

namespace lumeda {

struct Keys {
  struct Action {
    std::string name;     // also the action's key in the configuration
    std::string byDefault;  // the default key, as written in the configuration ("ctrl+o")
    std::string what;     // what the action does, as /config shows it
  };

  // Details, sessions and send-now, in this order.
  static const std::vector<Action>& ACTIONS();
  // Letters the terminal or the line editor already uses with Ctrl.
  static constexpr std::string_view RESERVED = "cdhijlmquz";

  // The control code of a written key (Ctrl+A is 1, Ctrl+Z 26); none when
  // it is not "ctrl+" and one letter, or names a reserved letter.
  static std::optional<int32_t> code(std::string_view spec);
  // How a key is shown: each part between "+" with its first character
  // upper-cased ("ctrl+o" is "Ctrl+O"). Does not check the key.
  static std::string label(std::string_view spec);
  // The written key in force for `action`: the person's choice when it is
  // valid, else the default. An unknown action is a programming error.
  static std::string specFor(std::string_view action, const TextMap& chosen);
  // The written key of a control code from 1 to 26.
  static std::optional<std::string> specOf(int32_t code);
};

}  // namespace lumeda
