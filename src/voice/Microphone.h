#pragma once
// Where listening reads its audio: 20 ms frames of 16 kHz mono 16-bit
// little-endian samples, from a capture line or from a recording replayed
// in real time in the microphone's place.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "voice/AudioSystem.h"
#include "voice/Pcm.h"

namespace lumeda {

class Microphone {
 public:
  virtual ~Microphone() = default;
  // Ends capture: a waiting read returns, every later read gives nothing.
  virtual void close() = 0;
  // Throws away audio captured and not yet read.
  virtual void flush() = 0;
  // The next frame, waiting for it; shorter (even empty) when capture stopped
  // before it was full; nothing once closed.
  virtual std::optional<std::string> read() = 0;
};

class LineMicrophone : public Microphone {
 public:
  LineMicrophone(std::shared_ptr<CaptureLine> line, AudioFormat format);

  void close() override;
  void flush() override;
  std::optional<std::string> read() override;

  // The bytes read for one frame: 20 ms of whole frames, at least one.
  int32_t frameBytes() const { return frameBytes_; }
  // A frame of the line's format taken to RECORDING by nearest-sample decimation.
  static std::string toRecording(std::string_view frame, AudioFormat format);

 private:
  std::shared_ptr<CaptureLine> line_;
  AudioFormat format_;
  int32_t frameBytes_;
};

class RecordingMicrophone : public Microphone {
 public:
  static constexpr size_t FRAME_BYTES = 640;

  // `recording` in RECORDING already, or converted by `system` (throws
  // AudioFailure when it cannot).
  RecordingMicrophone(const Pcm& recording, AudioSystem* system);

  void close() override;
  void flush() override {}
  std::optional<std::string> read() override;

 private:
  std::mutex lock_;
  std::condition_variable closed_;
  std::deque<std::string> frames_;
  std::atomic<bool> open_{true};
};

}  // namespace lumeda
