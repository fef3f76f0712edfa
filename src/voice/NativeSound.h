#pragma once
// The audio system of the sound library (liblumeda-sound), opened by its full
// path. The library stays loaded for the rest of the process.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "voice/AudioSystem.h"
#include "voice/SoundLibrary.h"

namespace lumeda {

class NativeSound : public AudioSystem {
 public:
  // The library at `file`, or the loader's problem in `problem`.
  static std::shared_ptr<NativeSound> load(const std::filesystem::path& file, std::string& problem);
  // Where the library's own messages go (the trace); set before any device opens.
  static void setLog(void (*log)(const char*));

  std::shared_ptr<CaptureLine> capture(AudioFormat format, size_t bufferBytes) override;
  std::shared_ptr<OutputLine> output(AudioFormat format) override;
  bool outputAvailable(AudioFormat format) override;
  std::optional<Pcm> decodeFile(std::string_view bytes) override;
  std::optional<Pcm> decodeMp3(std::string_view bytes, uint32_t maxSeconds) override;
  Pcm convert(const Pcm& pcm, AudioFormat to) override;

  explicit NativeSound(const LumedaSoundInterface* entries) : entries_(entries) {}

 private:
  const LumedaSoundInterface* entries_;
};

}  // namespace lumeda
