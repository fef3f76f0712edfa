#pragma once
// Voice mode's world ("demo-voice"): the demo workspace Home with both voice
// models, a pause of 800 ms ending a spoken turn and 600 ms of talking over
// an answer stopping it. Transcription answers fixed texts in turn and keeps
// every WAV it was sent; speech answers a 24 kHz mono square wave (no zero
// sample) 30 ms long for every byte of the text, its amplitude 200 times the
// text's length, so a recording of the speakers tells the clips apart. The
// chime is an MP3 made by lame at 24 kHz mono. The answer says two
// sentences, asks for "One moment." to be said and the chime to be played,
// then lists two files.

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DemoScenario.h"
#include "FakeServer.h"
#include "MediaScenario.h"

namespace lumeda::fake {

class VoiceScenario {
 public:
  enum class Flow {
    Full,             // both models, the answer of the class comment
    NoTranscription,  // the workspace has no transcription model
    NoSpeech,         // the workspace has no speech model
    SpeechRefused,    // the speech service answers 503
    Long,             // an answer of about 6 s, its first sentence at once
    LongNoSpeech,     // that answer, and no speech model
  };

  // What transcription answers, in turn; the last one again after them.
  static const std::vector<std::string>& heard();
  // The answer's pieces and what the agent asks to be said.
  static const std::vector<std::string>& answer();
  static constexpr const char* SAID = "One moment.";
  static constexpr const char* CHIME = "/api/sounds/chime.mp3";
  static constexpr int MILLIS_PER_BYTE = 30;
  static constexpr int SPEECH_RATE = 24000;
  static constexpr const char* REFUSED = "Speech is resting.";

  // The square wave spoken for `text`.
  static std::string speechWav(const std::string& text);

  explicit VoiceScenario(FakeServer& server, Flow flow = Flow::Full);
  // Voice joins a world of its own making: the workspace w1 of `demo` gets
  // both voice models and the routes, and only the heard texts get the
  // spoken answer (the demo answers everything else as before).
  VoiceScenario(DemoScenario& demo, FakeServer& server);
  ~VoiceScenario();
  VoiceScenario(const VoiceScenario&) = delete;
  VoiceScenario& operator=(const VoiceScenario&) = delete;

  DemoScenario& demo() { return demo_; }
  MediaScenario& media() { return media_; }
  // The WAV files sent for transcription and the texts sent for speech, in order.
  std::vector<std::string> recordings() const;
  std::vector<std::string> spoken() const;
  // Holds every transcription answer back this long.
  void transcriptionDelay(std::chrono::milliseconds delay);
  // Every transcription answers this instead of the fixed texts.
  void transcriptionAnswer(Answer answer);

 private:
  // The voice settings, the transcription and speech routes and the chime.
  void install();
  // The answer's events.
  EventScript answerScript() const;

  FakeServer& server_;
  std::unique_ptr<DemoScenario> own_;
  DemoScenario& demo_;
  MediaScenario media_;
  Flow flow_;
  mutable std::mutex mutex_;
  std::vector<std::string> recordings_;
  std::vector<std::string> spoken_;
  std::chrono::milliseconds transcriptionDelay_{0};
  std::optional<Answer> transcriptionAnswer_;
};

}  // namespace lumeda::fake
