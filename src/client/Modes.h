#pragma once
// The three approval modes: what each means for local commands, and which
// chat mode the server runs for it.

#include <array>
#include <string>
#include <string_view>

namespace lumeda {

struct Modes {
  // The local-command rules alone decide.
  static constexpr std::string_view AUTO = "auto";
  // Every command no deny rule refuses is asked about.
  static constexpr std::string_view ASK = "ask";
  // As "ask", and the server runs the chat in its plan mode.
  static constexpr std::string_view PLAN = "plan";
  // The cycling order, and the names the command line, the configuration file
  // and /mode accept.
  static constexpr std::array<std::string_view, 3> ALL = {AUTO, ASK, PLAN};

  // Names are compared exactly. After an unknown name comes "ask", as after
  // "auto".
  static std::string next(std::string_view mode);
  // "auto" only for exactly "auto": any other name is asked about, so an
  // unknown mode never runs commands unasked.
  static std::string approvalOf(std::string_view mode);
  // "PLAN" or "DEFAULT", the server's names of a chat's mode.
  static std::string serverMode(std::string_view mode);
};

}  // namespace lumeda
