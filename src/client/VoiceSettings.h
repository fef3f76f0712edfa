#pragma once
// A workspace's settings for voice mode. `chunking` is "SENTENCE" or
// "PARAGRAPH": how answers are cut into spoken pieces.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "client/RecordFormat.h"

namespace lumeda {

class VoiceSettings {
  // Every field in declaration order: equality, hash and text form walk it.
  auto fields() const {
    return std::tie(transcriptionModelId_, speechModelId_, pauseEndsTurnMs_, speechOverRoomPercent_,
                    unattendedMicrophoneMs_, bargeInMs_, bargeInWhileThinking_, chunking_);
  }

 public:
  VoiceSettings(std::optional<std::string> transcriptionModelId,
                std::optional<std::string> speechModelId, std::optional<int32_t> pauseEndsTurnMs,
                std::optional<int32_t> speechOverRoomPercent,
                std::optional<int32_t> unattendedMicrophoneMs, std::optional<int32_t> bargeInMs,
                std::optional<bool> bargeInWhileThinking, std::string chunking)
      : transcriptionModelId_(std::move(transcriptionModelId)),
        speechModelId_(std::move(speechModelId)),
        pauseEndsTurnMs_(std::move(pauseEndsTurnMs)),
        speechOverRoomPercent_(std::move(speechOverRoomPercent)),
        unattendedMicrophoneMs_(std::move(unattendedMicrophoneMs)),
        bargeInMs_(std::move(bargeInMs)),
        bargeInWhileThinking_(std::move(bargeInWhileThinking)),
        chunking_(std::move(chunking)) {}

  const std::optional<std::string>& transcriptionModelId() const { return transcriptionModelId_; }
  const std::optional<std::string>& speechModelId() const { return speechModelId_; }
  const std::optional<int32_t>& pauseEndsTurnMs() const { return pauseEndsTurnMs_; }
  const std::optional<int32_t>& speechOverRoomPercent() const { return speechOverRoomPercent_; }
  const std::optional<int32_t>& unattendedMicrophoneMs() const { return unattendedMicrophoneMs_; }
  const std::optional<int32_t>& bargeInMs() const { return bargeInMs_; }
  const std::optional<bool>& bargeInWhileThinking() const { return bargeInWhileThinking_; }
  const std::string& chunking() const { return chunking_; }

  // Values voice mode works with, the server's setting or the built-in default.
  int32_t pauseMs() const { return pauseEndsTurnMs_.value_or(2500); }
  // The factor by which speech must exceed the room's level.
  double overRoom() const { return speechOverRoomPercent_ ? *speechOverRoomPercent_ / 100.0 : 2.5; }
  int32_t unattendedMs() const { return unattendedMicrophoneMs_.value_or(600000); }
  // Below 1 turns interrupting off in voice mode.
  int32_t bargeMs() const { return bargeInMs_.value_or(1000); }
  bool bargeThinking() const { return bargeInWhileThinking_.value_or(false); }

  bool operator==(const VoiceSettings& o) const { return fields() == o.fields(); }
  size_t hash() const { return RecordFormat::hash(fields()); }
  std::string toString() const {
    static constexpr std::string_view names[] = {
        "transcriptionModelId",   "speechModelId", "pauseEndsTurnMs",      "speechOverRoomPercent",
        "unattendedMicrophoneMs", "bargeInMs",     "bargeInWhileThinking", "chunking"};
    return RecordFormat::text("VoiceSettings", names, fields());
  }
  friend std::ostream& operator<<(std::ostream& os, const VoiceSettings& r) {
    return os << r.toString();
  }

 private:
  std::optional<std::string> transcriptionModelId_;
  std::optional<std::string> speechModelId_;
  std::optional<int32_t> pauseEndsTurnMs_;
  std::optional<int32_t> speechOverRoomPercent_;
  std::optional<int32_t> unattendedMicrophoneMs_;
  std::optional<int32_t> bargeInMs_;
  std::optional<bool> bargeInWhileThinking_;
  std::string chunking_;
};

}  // namespace lumeda

template <>
struct std::hash<lumeda::VoiceSettings> {
  size_t operator()(const lumeda::VoiceSettings& r) const { return r.hash(); }
};
