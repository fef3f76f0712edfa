#include "voice/NativeSound.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "base/Interrupt.h"

namespace lumeda {

namespace {

constexpr size_t ERROR_SIZE = 512;

std::atomic<void (*)(const char*)> gLog{nullptr};

void forward(const char* message) {
  if (auto log = gLog.load()) log(message);
}

std::optional<Pcm> taken(const LumedaSoundInterface* entries, LumedaSamples& samples) {
  Pcm pcm{std::string(reinterpret_cast<const char*>(samples.bytes), samples.size),
          AudioFormat{samples.rate, samples.channels}};
  entries->release_samples(&samples);
  return pcm;
}

class NativeCapture : public CaptureLine {
 public:
  NativeCapture(const LumedaSoundInterface* entries, LumedaCapture* line)
      : entries_(entries), line_(line) {}
  ~NativeCapture() override { entries_->capture_free(line_); }
  size_t read(uint8_t* into, size_t size) override {
    return entries_->capture_read(line_, into, size);
  }
  bool isOpen() override { return entries_->capture_is_open(line_) != 0; }
  void flush() override { entries_->capture_flush(line_); }
  void close() override { entries_->capture_close(line_); }

 private:
  const LumedaSoundInterface* entries_;
  LumedaCapture* line_;
};

// Pacing is ours: pieces are queued while at most a fifth of a second waits,
// so that stopping throws away little and a stop request is seen within a
// few milliseconds.
class NativeOutput : public OutputLine {
 public:
  NativeOutput(const LumedaSoundInterface* entries, LumedaPlayback* line, AudioFormat format)
      : entries_(entries), line_(line), format_(format) {}
  ~NativeOutput() override { entries_->playback_free(line_); }

  AudioFormat format() const override { return format_; }
  bool isOpen() override { return entries_->playback_is_open(line_) != 0; }
  void start() override {
    stopped_ = false;
    entries_->playback_resume(line_);
  }
  size_t write(const uint8_t* bytes, size_t size) override {
    const size_t most = static_cast<size_t>(format_.bytesPerSecond()) / 5;
    while (true) {
      if (stopped_ || Interrupt::requested() || !isOpen()) return 0;
      if (entries_->playback_queued(line_) + size <= std::max(most, size)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return entries_->playback_queue(line_, bytes, size) ? size : 0;
  }
  void drain() override {
    while (!stopped_ && !Interrupt::requested() && isOpen()) {
      if (entries_->playback_queued(line_) == 0) {
        // The device still holds one buffer of its own.
        auto rest = std::chrono::milliseconds(
            1 + entries_->playback_device_bytes(line_) * 1000 /
                    static_cast<size_t>(std::max(format_.bytesPerSecond(), 1)));
        auto until = std::chrono::steady_clock::now() + rest;
        while (!stopped_ && !Interrupt::requested() && std::chrono::steady_clock::now() < until) {
          std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void stop() override {
    stopped_ = true;
    entries_->playback_stop(line_);
  }
  void close() override {
    stopped_ = true;
    entries_->playback_close(line_);
  }

 private:
  const LumedaSoundInterface* entries_;
  LumedaPlayback* line_;
  AudioFormat format_;
  std::atomic<bool> stopped_{false};
};

}  // namespace

std::shared_ptr<NativeSound> NativeSound::load(const std::filesystem::path& file,
                                               std::string& problem) {
  // Local symbols: SDL and mpg123 stay private to the library.
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    problem = why ? why : "the sound library " + file.string() + " could not be loaded";
    return nullptr;
  }
  auto entry = reinterpret_cast<LumedaSoundEntry>(::dlsym(handle, LUMEDA_SOUND_ENTRY));
  const LumedaSoundInterface* entries = entry ? entry(LUMEDA_SOUND_INTERFACE) : nullptr;
  if (!entries) {
    ::dlclose(handle);
    problem = "the sound library " + file.string() + " does not fit this build of the Shell";
    return nullptr;
  }
  entries->set_log(forward);
  return std::make_shared<NativeSound>(entries);
}

void NativeSound::setLog(void (*log)(const char*)) { gLog.store(log); }

std::shared_ptr<CaptureLine> NativeSound::capture(AudioFormat format, size_t bufferBytes) {
  char error[ERROR_SIZE] = "";
  LumedaCapture* line = entries_->capture_open(format.sampleRate, format.channels, bufferBytes,
                                               error, sizeof error);
  if (!line) throw AudioFailure(error);
  return std::make_shared<NativeCapture>(entries_, line);
}

std::shared_ptr<OutputLine> NativeSound::output(AudioFormat format) {
  char error[ERROR_SIZE] = "";
  LumedaPlayback* line =
      entries_->playback_open(format.sampleRate, format.channels, error, sizeof error);
  if (!line) throw AudioFailure(error);
  return std::make_shared<NativeOutput>(entries_, line, format);
}

bool NativeSound::outputAvailable(AudioFormat format) {
  char error[ERROR_SIZE] = "";
  int answer = entries_->output_available(format.sampleRate, format.channels, error, sizeof error);
  if (answer < 0) throw AudioFailure(error);
  return answer == 1;
}

std::optional<Pcm> NativeSound::decodeFile(std::string_view bytes) {
  char error[ERROR_SIZE] = "";
  LumedaSamples samples{};
  if (!entries_->decode_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                             &samples, error, sizeof error)) {
    return std::nullopt;
  }
  return taken(entries_, samples);
}

std::optional<Pcm> NativeSound::decodeMp3(std::string_view bytes, uint32_t maxSeconds) {
  LumedaSamples samples{};
  if (!entries_->decode_mp3(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                            maxSeconds, &samples)) {
    return std::nullopt;
  }
  return taken(entries_, samples);
}

Pcm NativeSound::convert(const Pcm& pcm, AudioFormat to) {
  char error[ERROR_SIZE] = "";
  LumedaSamples samples{};
  if (!entries_->convert(reinterpret_cast<const uint8_t*>(pcm.bytes.data()), pcm.bytes.size(),
                         pcm.format.sampleRate, pcm.format.channels, to.sampleRate, to.channels,
                         &samples, error, sizeof error)) {
    throw AudioFailure(error);
  }
  return *taken(entries_, samples);
}

}  // namespace lumeda
