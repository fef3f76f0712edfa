#pragma once
#include <string>

namespace lumeda {

// The terminal capability database.
struct Terminfo {
  // Whether the database knows the type; any failure of the look-up is no.
  static bool knows(const std::string& type);
  // Whether the database gives the type the string capability `name` ("csr").
  static bool has(const std::string& type, const char* name);
};

}  // namespace lumeda
