#pragma once
// A conversation's token-rate meter: the eval rate, measured here from the
// processed counts of "reading" events over time, and the decode rate the
// server reports when a turn is done. The status bar shows its text.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/Clock.h"

namespace lumeda {

class Speeds {
 public:
  // Wall-clock milliseconds.
  using Clock = lumeda::Clock;

  explicit Speeds(Clock clock);
  Speeds(const Speeds&) = delete;
  Speeds& operator=(const Speeds&) = delete;

  // A processed count from a "reading" event; on the stream's thread only.
  void read(int64_t count);
  // The decode rate a "done" event reported; on the stream's thread only.
  void decoded(double perSecond);

  // "eval 1.5k t/s · decode 42.4 t/s", either part alone, or nothing.
  // Safe from any thread.
  std::optional<std::string> said() const;

  std::optional<double> eval() const { return load(eval_); }
  std::optional<double> decode() const { return load(decode_); }

 private:
  // NaN stands for "not known yet", so each rate is one atomic value.
  static std::optional<double> load(const std::atomic<double>& rate);

  Clock clock_;
  std::atomic<double> eval_;
  std::atomic<double> decode_;
  // Touched only by the thread that reads the turn's stream.
  int64_t windowStart_ = 0;
  int64_t windowCount_ = 0;
  int64_t lastCount_ = -1;
};

}  // namespace lumeda
