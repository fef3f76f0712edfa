#include "voice/Microphone.h"

#include <algorithm>
#include <chrono>

#include "voice/Sound.h"

namespace lumeda {

LineMicrophone::LineMicrophone(std::shared_ptr<CaptureLine> line, AudioFormat format)
    : line_(std::move(line)),
      format_(format),
      frameBytes_(std::max(format.frameBytes(), format.sampleRate / 50 * format.frameBytes())) {}

void LineMicrophone::close() {
  try {
    line_->close();
  } catch (const std::exception&) {
    // Closing a line that failed leaves nothing to do.
  }
}

void LineMicrophone::flush() {
  try {
    line_->flush();
  } catch (const std::exception&) {
    // A line that cannot flush keeps its audio; the next frames are older.
  }
}

std::optional<std::string> LineMicrophone::read() {
  if (!line_->isOpen()) return std::nullopt;
  std::string frame(static_cast<size_t>(frameBytes_), '\0');
  size_t have = 0;
  while (have < frame.size()) {
    size_t n = line_->read(reinterpret_cast<uint8_t*>(frame.data()) + have, frame.size() - have);
    if (n == 0) {
      if (!line_->isOpen()) return std::nullopt;
      // Flushed or stopped: what came so far is the frame.
      frame.resize(have);
      break;
    }
    have += n;
  }
  return toRecording(frame, format_);
}

std::string LineMicrophone::toRecording(std::string_view frame, AudioFormat format) {
  if (format == Sound::RECORDING) return std::string(frame);
  // Single precision, as the step is defined: 2.75625 at 44,100 Hz is the
  // float nearest to it, added up in double.
  const float step = static_cast<float>(format.sampleRate) / 16000.0f;
  const auto inSamples = static_cast<int64_t>(frame.size() / 2);
  const auto outSamples = static_cast<int64_t>(static_cast<float>(inSamples) / step);
  std::string out(static_cast<size_t>(outSamples) * 2, '\0');
  size_t written = 0;
  double position = 0;
  for (int64_t i = 0; i < outSamples; ++i) {
    auto index = static_cast<size_t>(position);
    if (index * 2 + 1 >= frame.size()) break;
    out[written++] = frame[index * 2];
    out[written++] = frame[index * 2 + 1];
    position += step;
  }
  out.resize(written);
  return out;
}

RecordingMicrophone::RecordingMicrophone(const Pcm& recording, AudioSystem* system) {
  if (recording.format != Sound::RECORDING && !system)
    throw AudioFailure("no audio system converts the recording");
  std::string bytes = recording.format == Sound::RECORDING
                          ? recording.bytes
                          : system->convert(recording, Sound::RECORDING).bytes;
  for (size_t at = 0; at < bytes.size(); at += FRAME_BYTES) {
    frames_.push_back(bytes.substr(at, FRAME_BYTES));
  }
}

void RecordingMicrophone::close() {
  {
    std::lock_guard guard(lock_);
    open_ = false;
  }
  closed_.notify_all();
}

std::optional<std::string> RecordingMicrophone::read() {
  std::unique_lock guard(lock_);
  if (!open_) return std::nullopt;
  // Replayed in real time: one frame every 20 ms.
  if (closed_.wait_for(guard, std::chrono::milliseconds(20), [this] { return !open_; })) {
    return std::nullopt;
  }
  if (frames_.empty()) return std::string(FRAME_BYTES, '\0');
  std::string frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

}  // namespace lumeda
