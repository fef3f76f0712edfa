#pragma once
// Seconds and other measured values written for the person, the same way in
// every front end.

#include <string>

namespace lumeda {

struct Decimal {
  // The shortest decimal text that reads back as the same value, with at
  // least one digit after the point: 0.5, 12.0; an exponent outside
  // 0.001 to 10,000,000, as in 1.0E-4.
  static std::string shortest(double value);
};

}  // namespace lumeda
