#pragma once
// Decoded audio: 16-bit signed little-endian samples, channels interleaved,
// at the clip's own sample rate and channel count.

#include <cstdint>
#include <string>

namespace lumeda {

// A format of 16-bit signed little-endian samples; only rate and channels vary.
struct AudioFormat {
  int32_t sampleRate = 0;
  int32_t channels = 0;

  constexpr int32_t frameBytes() const { return 2 * channels; }
  constexpr int32_t bytesPerSecond() const { return sampleRate * frameBytes(); }
  bool operator==(const AudioFormat&) const = default;
};

struct Pcm {
  std::string bytes;
  AudioFormat format;
  bool operator==(const Pcm&) const = default;
};

}  // namespace lumeda
