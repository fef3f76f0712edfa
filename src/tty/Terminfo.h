#pragma once
#include <string>

namespace lumeda {

// The terminal capability database.
struct Terminfo {
  // Whether the database knows the type; any failure of the look-up is no.
  static bool knows(const std::string& type);
};

}  // namespace lumeda
