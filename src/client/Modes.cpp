#include "client/Modes.h"

namespace lumeda {

std::string Modes::next(std::string_view mode) {
  size_t at = 0;
  for (size_t i = 0; i < ALL.size(); ++i)
    if (ALL[i] == mode) at = i;
  return std::string(ALL[(at + 1) % ALL.size()]);
}

std::string Modes::approvalOf(std::string_view mode) {
  return std::string(mode == AUTO ? AUTO : ASK);
}

std::string Modes::serverMode(std::string_view mode) { return mode == PLAN ? "PLAN" : "DEFAULT"; }

}  // namespace lumeda
