#include "base/Decimal.h"

#include <cmath>

#include "base/Json.h"

namespace lumeda {

std::string Decimal::shortest(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Finite values are written as the JSON writer writes them.
  return formatJsonDouble(value);
}

}  // namespace lumeda
