#pragma once
// Plays decoded clips one after another on an output line that is kept open
// while clips share a format, and silences the clip at once when asked.

#include <atomic>
#include <memory>
#include <mutex>

#include "voice/AudioSystem.h"
#include "voice/Pcm.h"

namespace lumeda {

class Speaker {
 public:
  // On the process's prepared audio system.
  Speaker();
  explicit Speaker(std::shared_ptr<AudioSystem> system);
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Plays the clip on the calling thread: true when it played to its end,
  // false when `stop` (or a stop request of the calling thread) cut it short.
  // Failures of the audio system go to the caller.
  bool play(const Pcm& pcm);
  // Silences the current clip at once; any thread.
  void stop();
  // Stops and releases the output line.
  void close();

 private:
  std::shared_ptr<AudioSystem> system_;
  std::mutex lock_;  // opening, replacing, stopping and closing the line
  std::shared_ptr<OutputLine> line_;
  std::atomic<bool> stopped_{false};
};

}  // namespace lumeda
