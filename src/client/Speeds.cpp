#include "client/Speeds.h"

#include <cmath>
#include <limits>

#include "base/Formats.h"

namespace lumeda {

namespace {

// Cut toward zero; a rate too large for 64 bits stays at the limit rather
// than overflowing the conversion.
int64_t whole(double value) {
  if (value >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
  if (value <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(value);
}

constexpr double kUnknown = std::numeric_limits<double>::quiet_NaN();

}  // namespace

Speeds::Speeds(Clock clock) : clock_(std::move(clock)), eval_(kUnknown), decode_(kUnknown) {}

std::optional<double> Speeds::load(const std::atomic<double>& rate) {
  double v = rate.load(std::memory_order_acquire);
  if (std::isnan(v)) return std::nullopt;
  return v;
}

void Speeds::read(int64_t count) {
  int64_t now = clock_();
  if (lastCount_ < 0 || count < lastCount_) {
    // A count that goes back means a new prompt is being read.
    windowStart_ = now;
    windowCount_ = count;
    lastCount_ = count;
    return;
  }
  int64_t elapsed = now - windowStart_;
  if (elapsed >= 300 && count > windowCount_) {
    double rate = static_cast<double>(count - windowCount_) * 1000.0 / static_cast<double>(elapsed);
    eval_.store(rate, std::memory_order_release);
  }
  lastCount_ = count;
}

void Speeds::decoded(double perSecond) {
  decode_.store(perSecond, std::memory_order_release);
  lastCount_ = -1;
}

std::optional<std::string> Speeds::said() const {
  std::optional<double> e = eval();
  std::optional<double> d = decode();
  std::string out;
  if (e) out = "eval " + Formats::tokens(whole(*e)) + " t/s";
  if (d) {
    if (!out.empty()) out += " · ";
    std::string number = *d >= 100 ? std::to_string(whole(*d)) : Formats::fixed(*d, 1);
    out += "decode " + number + " t/s";
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace lumeda
