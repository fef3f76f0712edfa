#include "voice/Listener.h"

#include "voice/Sound.h"

namespace lumeda {

Listener::Listener(Frames frames, TurnDetector::Settings settings, bool headphones,
                   Flag speaking, Flag thinking, std::function<void(std::string)> onUtterance,
                   std::function<void()> onBargeIn, std::function<void()> afterRest, Clock clock,
                   AudioFormat format)
    : frames_(std::move(frames)),
      settings_(settings),
      headphones_(headphones),
      speaking_(std::move(speaking)),
      thinking_(std::move(thinking)),
      onUtterance_(std::move(onUtterance)),
      onBargeIn_(std::move(onBargeIn)),
      afterRest_(std::move(afterRest)),
      clock_(std::move(clock)),
      format_(format),
      detector_(std::move(settings)),
      preRoll_(static_cast<size_t>(static_cast<float>(format.sampleRate) *
                                   static_cast<float>(format.frameBytes()) / 2.0f)),
      longest_(static_cast<size_t>(format.bytesPerSecond()) * (LONGEST_TURN_MS / 1000)) {}

void Listener::run() {
  bool resting = false;
  while (true) {
    std::optional<std::string> frame = frames_();
    if (!frame) return;
    const int64_t now = clock_();
    const bool speaking = speaking_();
    // With speakers the microphone would hear the answer: it rests meanwhile.
    if (speaking && !headphones_) {
      drop(now);
      resting = true;
      continue;
    }
    if (resting && !speaking) {
      afterRest_();
      drop(now);
      resting = false;
      continue;
    }
    const double level =
        TurnDetector::loudness(reinterpret_cast<const uint8_t*>(frame->data()), frame->size());
    keep(std::move(*frame));
    const bool interruptible =
        speaking || (thinking_() && settings_().bargeInWhileThinking().value_or(false));
    TurnDetector::Heard heard = detector_.frame(level, now, muted_, interruptible);
    if (std::holds_alternative<TurnDetector::BargeIn>(heard)) {
      onBargeIn_();
    } else if (auto* ended = std::get_if<TurnDetector::Ended>(&heard)) {
      utterance(ended->spoke);
    } else if (finishAsked_.exchange(false) || heldBytes_ >= longest_) {
      // Done speaking, or a turn as long as a turn may be (the server's
      // pause and period can be set to weeks, and a recording to send has a size).
      bool spoke = detector_.heardSpeech();
      detector_.restart(now);
      utterance(spoke);
    }
  }
}

void Listener::keep(std::string frame) {
  heldBytes_ += frame.size();
  held_.push_back(std::move(frame));
  while (!detector_.heardSpeech() && heldBytes_ > preRoll_ && held_.size() >= 2) {
    heldBytes_ -= held_.front().size();
    held_.pop_front();
  }
}

void Listener::drop(int64_t now) {
  held_.clear();
  heldBytes_ = 0;
  detector_.restart(now);
}

void Listener::utterance(bool spoke) {
  if (spoke && heldBytes_ >= 1) {
    std::string pcm;
    pcm.reserve(heldBytes_);
    for (const std::string& frame : held_) pcm += frame;
    held_.clear();
    heldBytes_ = 0;
    onUtterance_(Sound::wav(pcm, format_));
  }
  held_.clear();
  heldBytes_ = 0;
}

}  // namespace lumeda
