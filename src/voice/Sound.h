#pragma once
// Everything voice mode asks of the machine's sound: decoding clips,
// preparing the sound library, opening the microphone, checking the speakers,
// making WAV files and telling audio failures to the person.

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/Platform.h"
#include "voice/AudioSystem.h"
#include "voice/Pcm.h"

namespace lumeda {

class Microphone;

struct Sound {
  // The capture format: every frame a microphone gives and every WAV made for transcription.
  static constexpr AudioFormat RECORDING{16000, 1};
  // Capture formats tried in this order when opening the microphone.
  static constexpr std::array<AudioFormat, 3> FALLBACKS{
      AudioFormat{16000, 1}, AudioFormat{48000, 1}, AudioFormat{44100, 1}};
  // The output format whose support `speakers` asks about.
  static constexpr AudioFormat SPEECH{24000, 1};
  // Where the executable's resources hold the sound library.
  static constexpr std::string_view RESOURCES = "sound/";
  // The most audio decoded of one clip; what follows is left out.
  static constexpr uint32_t LONGEST_CLIP_SECONDS = 600;

  // The audio system, or the problem that keeps it from being used.
  using Ready = std::variant<std::shared_ptr<AudioSystem>, std::string>;
  using AudioSource = std::function<Ready()>;

  // Decoding. Never fail: an unreadable clip gives nothing.
  static std::optional<Pcm> decode(std::string_view audio,
                                   std::optional<std::string_view> contentType);
  static std::optional<Pcm> decode(std::string_view audio,
                                   std::optional<std::string_view> contentType,
                                   AudioSystem& system);
  static bool looksLikeMp3(std::string_view audio);
  static std::optional<Pcm> mp3(std::string_view audio);

  // A WAV file of `pcm`; its header describes `format` (RECORDING in practice).
  static std::string wav(std::string_view pcm, AudioFormat format);

  // An audio failure as a phrase for the person; `what` names the device.
  static std::string plainly(const std::exception& failure, std::string_view what);
  static std::string plainly(std::string_view message, std::string_view kind,
                             std::string_view what);
  // The short name of a failure's type ("AudioFailure", "filesystem_error").
  static std::string kindOf(const std::exception& failure);

  // The microphone, or a short phrase (no full stop) saying why there is none.
  using Opened = std::variant<std::shared_ptr<Microphone>, std::string>;
  static Opened microphone();
  static Opened microphone(const Platform::Env& env);
  static Opened microphone(const Platform::Env& env, const AudioSource& audio);

  // Nothing when an output line for SPEECH is offered, else a phrase saying why not.
  static std::optional<std::string> speakers();
  static std::optional<std::string> speakers(const AudioSource& audio);

  // Makes the sound library loadable, once per process: nothing when ready,
  // else the problem (kept, and given again on every later call).
  static std::optional<std::string> prepare();
  // Whether this executable carries its own copy of the sound library.
  static bool native();
  // The prepared audio system of the process, or the preparation's problem.
  static Ready audio();
};

}  // namespace lumeda
