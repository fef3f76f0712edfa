#pragma once
// Voice mode: the person talks to the agent of the main chat instead of
// typing. It listens through the microphone, has the server transcribe each
// spoken turn, sends the transcript as a message and, where the workspace
// has a speech model and the machine has speakers, reads the answer aloud
// while it streams in. One VoiceMode serves one session and must be
// destroyed before it; it joins every thread it started.
//
// Threads: `voice` holds the main thread for the whole stay (its key loops
// and every turn run there); "lumeda-voice-listen" runs the listener and its
// callbacks (transcriptions start and barge-in acts from there); one
// "lumeda-voice-transcribe" per recording; one per voice turn that moves
// what is heard meanwhile into the queued messages; the reading's own two.

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "client/ChatEvent.h"
#include "session/Interactive.h"
#include "turns/Turns.h"
#include "voice/Listener.h"
#include "voice/Microphone.h"
#include "voice/Reading.h"
#include "voice/Sound.h"
#include "voice/Speaker.h"

namespace lumeda {

class VoiceMode {
 public:
  // The machine's sound, replaceable where no sound card is wanted.
  struct Devices {
    // Sound::microphone over the process's environment by default.
    std::function<Sound::Opened()> microphone;
    // Sound::speakers by default: nothing, or why answers cannot be heard.
    std::function<std::optional<std::string>()> speakers;
    // A Speaker on the process's audio system by default.
    std::function<std::shared_ptr<Speaker>()> speaker;
    // Sound::decode by default.
    Reading::Decode decode;
  };

  // Keys read while listening or while an answer is read: a key code, or
  // TtyInput::END when the input ended.
  using KeyHandler = std::function<bool(int32_t key)>;

  // How long the key loops wait for one key, and a lone Esc for what follows it.
  static constexpr int64_t KEY_MILLIS = 50;
  static constexpr int64_t LONE_ESC_MILLIS = 30;
  // How long leaving waits for the listener, and a turn's end for its mover.
  static constexpr int64_t LISTENER_WAIT_MILLIS = 1000;
  static constexpr int64_t MOVER_WAIT_MILLIS = 500;

  VoiceMode(Interactive& session, Turns& turns, Devices devices = {});
  // Stops and joins every thread still running.
  ~VoiceMode();
  VoiceMode(const VoiceMode&) = delete;
  VoiceMode& operator=(const VoiceMode&) = delete;

  // Runs voice mode until the person leaves it. A LumedaException for an
  // argument other than headphones; failures of the server at the start
  // travel on unchanged.
  void voice(const std::optional<std::string>& argument);
  // The next transcript, or nothing when the person leaves voice mode.
  std::optional<std::string> listen(Listener& listener);
  // Returns when the reading has finished or the person stopped it.
  void listenWhileSpeaking(Reading& reading, Listener& listener);
  // The key-and-status loop of the two waits above.
  void voiceKeys(const std::function<std::string()>& status, const std::string& hint,
                 const std::function<bool()>& done, const KeyHandler& keys);
  // The eight-cell meter of a level between 0 and 1.
  static std::string meter(const Theme& theme, double level);
  // Starts the transcription of a recording in the background.
  void transcribe(const std::string& workspaceId, std::string wav);
  // One chat event of a voice turn, fed to its reading (none without speakers).
  static void onEvent(Reading* reading, std::string& answer, const ChatEvent& event);

  // The reading of the running voice turn, or none; readers copy it.
  std::shared_ptr<Reading> spoken() const { return spoken_.load(); }
  // Stops the reading aloud of the running voice turn (the turn's interrupt).
  void stopReading();

 private:
  // One stay's microphone, speaker and listener.
  struct Stay;
  void loop(Stay& stay);
  void leave(Stay& stay);
  // Threads started in the background: joined once done, at the latest when
  // the voice mode goes.
  void keepThread(std::jthread thread, std::shared_ptr<std::atomic<bool>> done);
  void reapThreads(bool all);

  Interactive& session_;
  Turns& turns_;
  Devices devices_;
  std::atomic<std::shared_ptr<Reading>> spoken_;

  struct Kept {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::mutex threadsLock_;
  std::list<Kept> threads_;
};

}  // namespace lumeda
