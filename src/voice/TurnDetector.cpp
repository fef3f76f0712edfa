#include "voice/TurnDetector.h"

#include <algorithm>
#include <cmath>

namespace lumeda {

std::string TurnDetector::text(const Heard& heard) {
  if (std::holds_alternative<BargeIn>(heard)) return "BargeIn";
  if (auto* ended = std::get_if<Ended>(&heard)) {
    return std::string("Ended(spoke=") + (ended->spoke ? "true" : "false") + ")";
  }
  return "Nothing";
}

double TurnDetector::loudness(const uint8_t* bytes, size_t length) {
  size_t n = length / 2;
  if (n == 0) return 0.0;
  double sum = 0.0;
  for (size_t i = 0; i < n; ++i) {
    auto sample = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    double s = sample / 32768.0;
    sum += s * s;
  }
  return std::sqrt(sum / static_cast<double>(n));
}

TurnDetector::Heard TurnDetector::frame(double level, int64_t now, bool muted,
                                        bool interruptible) {
  if (periodStart_ < 0) periodStart_ = now;
  const VoiceSettings settings = settings_();

  level_.store(level < 0.01 ? 0.0 : std::min(1.0, 6 * level), std::memory_order_relaxed);
  // The room level drops at once and rises slowly, so speech never becomes
  // the room.
  floor_ = floor_ > level ? level : 0.999 * floor_ + 0.001 * level;

  bool speech = false;
  if (!muted) {
    double threshold =
        std::max(0.01, floor_ * (settings.speechOverRoomPercent().value_or(250) / 100.0));
    speech = level > 0.02 || level > threshold;
  }
  if (speech) spokeAt_ = now;

  const auto bargeInMs = settings.bargeInMs();
  if (!interruptible || (bargeInMs && *bargeInMs < 1)) {
    overSince_.reset();
  } else if (speech) {
    int64_t b = bargeInMs.value_or(1000);
    // Gaps up to half the stretch are bridged; a longer one starts it again.
    if (!overSince_ || now - overLast_ > b / 2) overSince_ = now;
    overLast_ = now;
    if (now - *overSince_ >= b) {
      overSince_.reset();
      return BargeIn{};
    }
  }

  bool paused = spokeAt_ && now - *spokeAt_ > settings.pauseEndsTurnMs().value_or(2500);
  bool unattended = now - periodStart_ > settings.unattendedMicrophoneMs().value_or(600'000);
  if (paused || unattended) {
    bool spoke = spokeAt_.has_value();
    restart(now);
    return Ended{spoke};
  }
  return Nothing{};
}

void TurnDetector::restart(int64_t now) {
  periodStart_ = now;
  spokeAt_.reset();
  overSince_.reset();
}

}  // namespace lumeda
