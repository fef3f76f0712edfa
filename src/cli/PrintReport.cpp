#include "cli/PrintReport.h"

#include <charconv>
#include <cmath>
#include <ostream>
#include <system_error>

#include "base/Text.h"

namespace lumeda {

PrintReport::PrintReport(std::shared_ptr<const Theme> theme, std::ostream& err)
    : theme_(std::move(theme)), err_(err) {}

void PrintReport::write(std::string_view text, bool lineEnd) {
  std::string whole(text);
  if (lineEnd) whole += '\n';
  std::lock_guard guard(lock_);
  err_ << whole << std::flush;
}

void PrintReport::error(const std::string& text) { write(theme_->warning(Text::safe(text))); }

void PrintReport::notice(const std::string& text) { write(theme_->muted(Text::safe(text))); }

void PrintReport::ran(const RunRequest& request, const RunResult& result,
                      const std::string& approval) {
  std::string line = "$ " + request.command + "  ⎿ exit " + std::to_string(result.exitCode) +
                     " · " + decimal(result.seconds) + "s";
  if (approval == "person") line += " · approved";
  write(theme_->muted(Text::safe(line)));
}

void PrintReport::refused(const RunRequest& request, const std::string& why) {
  write(theme_->muted(Text::safe("$ " + request.command + "  ⎿ ")) + theme_->danger(Text::safe(why)));
}

std::string PrintReport::decimal(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  if (value == 0) return std::signbit(value) ? "-0.0" : "0.0";

  std::string sign = value < 0 ? "-" : "";
  double magnitude = std::fabs(value);
  // The shortest round-trip digits, in the form d.ddde±x.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, magnitude, std::chars_format::scientific);
  if (ec != std::errc()) return sign + "0.0";
  std::string sci(buf, end);
  size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e))
    if (c != '.') digits += c;
  int exponent = std::stoi(sci.substr(e + 1));

  if (magnitude >= 1e-3 && magnitude < 1e7) {
    std::string whole, fraction;
    if (exponent >= 0) {
      size_t n = static_cast<size_t>(exponent) + 1;
      while (digits.size() < n) digits += '0';
      whole = digits.substr(0, n);
      fraction = digits.substr(n);
    } else {
      whole = "0";
      fraction = std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    }
    if (fraction.empty()) fraction = "0";
    return sign + whole + "." + fraction;
  }
  std::string rest = digits.substr(1);
  if (rest.empty()) rest = "0";
  return sign + digits.substr(0, 1) + "." + rest + "E" + std::to_string(exponent);
}

}  // namespace lumeda
