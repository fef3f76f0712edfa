// Clips from the server (a sound to play, a spoken text) decoded through the
// sound library: whatever the bytes and the type named, decoding never
// throws, never reads past the input (the sanitizers watch a heap copy of
// exactly the input), and what it gives is whole 16-bit frames in a format
// with a rate and channels, never longer than the longest clip.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "voice/NativeSound.h"
#include "voice/Sound.h"

using lumeda::NativeSound;
using lumeda::Pcm;
using lumeda::Sound;

namespace {

std::shared_ptr<NativeSound> library;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string problem;
  library = NativeSound::load(SOUND_LIBRARY, problem);
  if (!library) {
    std::fprintf(stderr, "fuzz_sound: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte picks the type the server named.
  static const std::optional<std::string_view> types[] = {
      std::nullopt, "audio/wav", "audio/mpeg", "audio/mp3", "audio/ogg", "application/octet-stream"};
  const auto type = types[data[0] % (sizeof types / sizeof types[0])];
  std::vector<char> exact(data + 1, data + size);
  std::optional<Pcm> pcm = Sound::decode(std::string_view(exact.data(), exact.size()), type, *library);
  if (!pcm) return 0;
  const auto& f = pcm->format;
  if (f.sampleRate <= 0 || f.channels <= 0) std::abort();
  if (pcm->bytes.size() % static_cast<size_t>(f.frameBytes()) != 0) std::abort();
  if (pcm->bytes.size() / static_cast<size_t>(f.bytesPerSecond()) > Sound::LONGEST_CLIP_SECONDS) std::abort();
  return 0;
}
