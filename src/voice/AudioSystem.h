#pragma once
// The machine's audio as voice mode sees it: capture lines, output lines,
// reading sound files and MPEG audio, and converting samples. The real one
// is the sound library opened at first use (NativeSound); tests give fakes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "voice/Pcm.h"

namespace lumeda {

// A failure of the audio system; its message is the system's own text
// ("No line matching ..." when no device serves the request).
class AudioFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CaptureLine {
 public:
  virtual ~CaptureLine() = default;
  // Waits for captured bytes and gives up to `size` of them; 0 once the line
  // was flushed, stopped or closed while waiting.
  virtual size_t read(uint8_t* into, size_t size) = 0;
  virtual bool isOpen() = 0;
  // Throws away what was captured and not read.
  virtual void flush() = 0;
  // Stops and closes the line; a waiting read returns 0.
  virtual void close() = 0;
};

class OutputLine {
 public:
  virtual ~OutputLine() = default;
  virtual AudioFormat format() const = 0;
  virtual bool isOpen() = 0;
  virtual void start() = 0;
  // Waits for room and writes; the bytes taken, 0 once the line is stopped
  // or closed or the calling thread is asked to stop.
  virtual size_t write(const uint8_t* bytes, size_t size) = 0;
  // Waits until everything written has been heard, the line is stopped or
  // closed, or the calling thread is asked to stop.
  virtual void drain() = 0;
  // Silences the line at once and throws away what it still holds.
  virtual void stop() = 0;
  virtual void close() = 0;
};

class AudioSystem {
 public:
  virtual ~AudioSystem() = default;
  // A started capture line keeping at most `bufferBytes` unread. Throws AudioFailure.
  virtual std::shared_ptr<CaptureLine> capture(AudioFormat format, size_t bufferBytes) = 0;
  // An output line in the format, not yet started. Throws AudioFailure.
  virtual std::shared_ptr<OutputLine> output(AudioFormat format) = 0;
  // Whether an output line for the format is offered. Throws AudioFailure.
  virtual bool outputAvailable(AudioFormat format) = 0;
  // A sound file (WAV) as 16-bit samples at its own rate and channels.
  virtual std::optional<Pcm> decodeFile(std::string_view bytes) = 0;
  // MPEG audio up to the first broken frame or `maxSeconds` of audio.
  virtual std::optional<Pcm> decodeMp3(std::string_view bytes, uint32_t maxSeconds) = 0;
  // The samples in another format. Throws AudioFailure.
  virtual Pcm convert(const Pcm& pcm, AudioFormat to) = 0;
};

}  // namespace lumeda
