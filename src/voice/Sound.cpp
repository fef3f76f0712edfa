#include "voice/Sound.h"

#include <cxxabi.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <typeinfo>

#include "base/Text.h"
#include "voice/Microphone.h"
#include "voice/NativeSound.h"
#include "voice/SoundPreparation.h"

namespace lumeda {

namespace {

SoundPreparation& processPreparation() {
  static SoundPreparation preparation(
      SoundPlace::ofProcess(),
      [](const std::filesystem::path& file, std::string& problem) -> std::shared_ptr<AudioSystem> {
        return NativeSound::load(file, problem);
      });
  return preparation;
}

void putLe(std::string& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// Cuts decoded audio at the longest a clip may be, on a whole sample frame.
std::optional<Pcm> bounded(std::optional<Pcm> pcm) {
  if (!pcm) return pcm;
  const size_t most = static_cast<size_t>(pcm->format.bytesPerSecond()) * Sound::LONGEST_CLIP_SECONDS;
  if (pcm->bytes.size() > most) pcm->bytes.resize(most);
  return pcm;
}

std::shared_ptr<AudioSystem> readySystem() {
  Sound::Ready ready = Sound::audio();
  auto* system = std::get_if<std::shared_ptr<AudioSystem>>(&ready);
  return system ? *system : nullptr;
}

std::optional<std::string> readRegularFile(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec) || ec) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  return std::move(out).str();
}

}  // namespace

std::optional<Pcm> Sound::decode(std::string_view audio, std::optional<std::string_view> contentType) {
  std::shared_ptr<AudioSystem> system = readySystem();
  if (!system) return std::nullopt;
  return decode(audio, contentType, *system);
}

std::optional<Pcm> Sound::decode(std::string_view audio, std::optional<std::string_view> contentType,
                                 AudioSystem& system) {
  try {
    std::string type = Text::lower(contentType.value_or(""));
    // A clip chosen for MP3 is never tried as a sound file.
    if (type.find("mpeg") != std::string::npos || type.find("mp3") != std::string::npos ||
        looksLikeMp3(audio)) {
      return system.decodeMp3(audio, LONGEST_CLIP_SECONDS);
    }
    return bounded(system.decodeFile(audio));
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

bool Sound::looksLikeMp3(std::string_view audio) {
  if (audio.size() < 4) return false;
  auto byte = [&](size_t i) { return static_cast<uint8_t>(audio[i]); };
  if (byte(0) == 'I' && byte(1) == 'D' && byte(2) == '3') return true;
  return byte(0) == 0xFF && (byte(1) & 0xE0) == 0xE0;
}

std::optional<Pcm> Sound::mp3(std::string_view audio) {
  std::shared_ptr<AudioSystem> system = readySystem();
  if (!system) return std::nullopt;
  try {
    return system->decodeMp3(audio, LONGEST_CLIP_SECONDS);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string Sound::wav(std::string_view pcm, AudioFormat format) {
  std::string out;
  out.reserve(pcm.size() + 64);
  const auto size = static_cast<uint32_t>(pcm.size());
  out += "RIFF";
  putLe(out, 36 + size, 4);
  out += "WAVEfmt ";
  putLe(out, 16, 4);
  putLe(out, 1, 2);  // PCM
  putLe(out, static_cast<uint32_t>(format.channels), 2);
  putLe(out, static_cast<uint32_t>(format.sampleRate), 4);
  putLe(out, static_cast<uint32_t>(format.bytesPerSecond()), 4);
  putLe(out, static_cast<uint32_t>(format.frameBytes()), 2);
  putLe(out, 16, 2);
  out += "data";
  putLe(out, size, 4);
  out.append(pcm);
  return out;
}

std::string Sound::kindOf(const std::exception& failure) {
  const char* mangled = typeid(failure).name();
  int status = 0;
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  size_t colon = name.rfind("::");
  return colon == std::string::npos ? name : name.substr(colon + 2);
}

std::string Sound::plainly(const std::exception& failure, std::string_view what) {
  return plainly(failure.what(), kindOf(failure), what);
}

std::string Sound::plainly(std::string_view message, std::string_view kind, std::string_view what) {
  if (message.starts_with("No line matching")) return "no " + std::string(what) + " was found";
  if (Text::isBlank(message)) {
    return "the " + std::string(what) + " could not be opened (" + std::string(kind) + ")";
  }
  return std::string(message);
}

Sound::Opened Sound::microphone() { return microphone(Platform::environment()); }

Sound::Opened Sound::microphone(const Platform::Env& env) { return microphone(env, audio); }

Sound::Opened Sound::microphone(const Platform::Env& env, const AudioSource& audio) {
  // Every way of failing ends as one phrase for the person.
  auto failed = [](std::string_view message, std::string_view kind) -> Opened {
    return plainly(message, kind, "microphone");
  };
  try {
    auto named = env.find("LUMEDA_SHELL_MICROPHONE");
    if (named != env.end() && !Text::isBlank(named->second)) {
      const std::string& path = named->second;
      std::optional<std::string> bytes = readRegularFile(path);
      if (!bytes) return failed("LUMEDA_SHELL_MICROPHONE names " + path + ", which is not there", "");
      // The decoders live in the sound library, so a recording needs it too.
      Ready ready = audio();
      if (auto* problem = std::get_if<std::string>(&ready)) return failed(*problem, "");
      AudioSystem& system = *std::get<std::shared_ptr<AudioSystem>>(ready);
      std::optional<Pcm> pcm = decode(*bytes, "audio/wav", system);
      if (!pcm) return failed(path + " is not a WAV recording", "");
      return std::shared_ptr<Microphone>(std::make_shared<RecordingMicrophone>(*pcm, &system));
    }
    Ready ready = audio();
    if (auto* problem = std::get_if<std::string>(&ready)) return failed(*problem, "");
    AudioSystem& system = *std::get<std::shared_ptr<AudioSystem>>(ready);
    std::string lastMessage, lastKind;
    for (const AudioFormat& format : FALLBACKS) {
      try {
        size_t buffer = static_cast<size_t>(format.bytesPerSecond()) / 5;
        std::shared_ptr<CaptureLine> line = system.capture(format, buffer);
        return std::shared_ptr<Microphone>(std::make_shared<LineMicrophone>(std::move(line), format));
      } catch (const std::exception& e) {
        lastMessage = e.what();
        lastKind = kindOf(e);
      }
    }
    if (Text::isBlank(lastMessage)) return failed("no microphone answered", "");
    return failed(lastMessage, lastKind);
  } catch (const std::exception& e) {
    return failed(e.what(), kindOf(e));
  }
}

std::optional<std::string> Sound::speakers() { return speakers(audio); }

std::optional<std::string> Sound::speakers(const AudioSource& audio) {
  try {
    Ready ready = audio();
    if (auto* problem = std::get_if<std::string>(&ready)) return *problem;
    if (std::get<std::shared_ptr<AudioSystem>>(ready)->outputAvailable(SPEECH)) return std::nullopt;
    return "no audio output answered";
  } catch (const std::exception& e) {
    return plainly(e, "audio output");
  }
}

std::optional<std::string> Sound::prepare() { return processPreparation().prepare(); }

bool Sound::native() { return SoundPlace::ofProcess().carried().has_value(); }

Sound::Ready Sound::audio() {
  if (auto problem = processPreparation().prepare()) return *problem;
  return processPreparation().system();
}

}  // namespace lumeda
