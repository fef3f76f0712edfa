#pragma once
// Decides, one microphone frame at a time, whether the person is speaking,
// whether their turn has ended (a pause after speech, or a listening period
// that ran too long) and whether they talk over an answer (barge-in). No
// clock or device of its own: every decision rests on what is passed in.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "client/VoiceSettings.h"

namespace lumeda {

class TurnDetector {
 public:
  struct BargeIn {
    bool operator==(const BargeIn&) const = default;
  };
  struct Ended {
    bool spoke = false;
    bool operator==(const Ended&) const = default;
  };
  struct Nothing {
    bool operator==(const Nothing&) const = default;
  };
  using Heard = std::variant<BargeIn, Ended, Nothing>;
  static std::string text(const Heard& heard);

  using Settings = std::function<VoiceSettings()>;
  explicit TurnDetector(Settings settings) : settings_(std::move(settings)) {}

  // Root mean square of the 16-bit little-endian samples in the first
  // `length` bytes, each over 32768: between 0 and 1.
  static double loudness(const uint8_t* bytes, size_t length);

  Heard frame(double level, int64_t now, bool muted, bool interruptible);
  // Begins a new listening period.
  void restart(int64_t now);

  // The meter, read by the status text on another thread.
  double level() const { return level_.load(std::memory_order_relaxed); }
  bool heardSpeech() const { return spokeAt_.has_value(); }

 private:
  Settings settings_;
  std::atomic<double> level_{0.0};
  double floor_ = 0.02;
  std::optional<int64_t> spokeAt_;
  std::optional<int64_t> overSince_;
  int64_t overLast_ = 0;
  int64_t periodStart_ = -1;
};

}  // namespace lumeda
