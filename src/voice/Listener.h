#pragma once
// The listening loop of voice mode: reads microphone frames on its own
// thread, keeps the audio of the turn being spoken with half a second from
// before its first speech, rests while an answer plays through speakers, and
// hands every finished spoken turn on as one WAV recording.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "base/Clock.h"
#include "voice/Pcm.h"
#include "voice/TurnDetector.h"

namespace lumeda {

class Listener {
 public:
  using Frames = std::function<std::optional<std::string>()>;
  using Flag = std::function<bool()>;

  // The most audio one turn keeps: a turn that grows to it ends and is sent.
  static constexpr int64_t LONGEST_TURN_MS = 600'000;

  Listener(Frames frames, TurnDetector::Settings settings, bool headphones, Flag speaking,
           Flag thinking, std::function<void(std::string)> onUtterance,
           std::function<void()> onBargeIn, std::function<void()> afterRest,
           Clock clock = steadyMillis, AudioFormat format = AudioFormat{16000, 1});

  // Returns when `frames` gives nothing (the microphone was closed).
  void run();

  bool muted() const { return muted_; }
  void setMuted(bool muted) { muted_ = muted; }
  // The person is done speaking: the turn ends at the next frame.
  void finishNow() { finishAsked_ = true; }
  const TurnDetector& detector() const { return detector_; }

  // The loop's own steps.
  void keep(std::string frame);
  void drop(int64_t now);
  void utterance(bool spoke);

 private:
  Frames frames_;
  TurnDetector::Settings settings_;
  bool headphones_;
  Flag speaking_, thinking_;
  std::function<void(std::string)> onUtterance_;
  std::function<void()> onBargeIn_, afterRest_;
  Clock clock_;
  AudioFormat format_;

  TurnDetector detector_;
  std::deque<std::string> held_;
  size_t heldBytes_ = 0;
  size_t preRoll_;
  size_t longest_;
  std::atomic<bool> muted_{false};
  std::atomic<bool> finishAsked_{false};
};

}  // namespace lumeda
