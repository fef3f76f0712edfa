#pragma once
// Reads one answer aloud while it is still being written: the growing text
// is made speakable and cut into pieces, each piece is turned into speech by
// the server, decoded and played, while the next piece is already being
// fetched. Knows nothing of the server or the speakers: everything it uses
// comes in as functions. Problems go to a callback and never stop the turn.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <variant>

#include <deque>
#include "client/Api.h"
#include "voice/Pcm.h"
#include "voice/Speakable.h"

namespace lumeda {

class Reading {
 public:
  struct Text {
    std::string text;
    bool operator==(const Text&) const = default;
  };
  struct Sound {
    std::string url;
    bool operator==(const Sound&) const = default;
  };
  struct End {
    bool operator==(const End&) const = default;
  };
  using Item = std::variant<Text, Sound, End>;

  struct Clip {
    std::optional<Pcm> pcm;
    bool end = false;
  };

  using Fetch = std::function<Api::Audio(const std::string&)>;
  using Play = std::function<bool(const Pcm&)>;
  using Decode = std::function<std::optional<Pcm>(std::string_view, std::optional<std::string_view>)>;
  using Problem = std::function<void(const std::string&)>;

  // Starts the speech and play threads at once. `decode` defaults to Sound::decode.
  Reading(std::string chunking, Fetch speak, Fetch sound, Play play,
          std::function<void()> stopPlaying, Decode decode, Problem problem);
  // Stops the reading and joins its threads.
  ~Reading();
  Reading(const Reading&) = delete;
  Reading& operator=(const Reading&) = delete;

  // `text` is the whole answer so far (Markdown); `done` once it is complete.
  void push(std::string_view text, bool done);
  // One text spoken whole, without cutting.
  void say(std::string_view text);
  // A sound of the server's, fetched and played.
  void sound(std::string_view url);
  // Stops for good; any thread, any number of times.
  void stop();

  bool audible() const { return audible_; }
  bool stopped() const { return stopped_; }
  // Whether `finished` was completed, and with what: true when played to its
  // end, false when stopped or playing failed.
  std::optional<bool> finished() const;
  // Waits at most `wait` for `finished`.
  std::optional<bool> waitFinished(std::chrono::milliseconds wait) const;

 private:
  void make(std::stop_token token);
  void playAll(std::stop_token token);
  std::optional<Api::Audio> attempt(const Fetch& fetch, const std::string& what);
  std::optional<Pcm> decodeOrSay(const Api::Audio& audio);
  void finish(bool value);
  bool putReady(Clip clip, std::stop_token token);

  const std::string chunking_;
  const Fetch speak_, sound_;
  const Play play_;
  const std::function<void()> stopPlaying_;
  const Decode decode_;
  const Problem problem_;

  void putItem(Item item);
  std::optional<Item> takeItem(std::stop_token token);

  std::mutex itemsLock_;
  std::condition_variable_any itemsChanged_;
  std::deque<Item> items_;  // unbounded

  std::mutex readyLock_;
  std::condition_variable_any readyChanged_;
  std::optional<Clip> ready_;  // at most one clip waits

  mutable std::mutex finishedLock_;
  mutable std::condition_variable finishedChanged_;
  std::optional<bool> finished_;

  std::mutex queueLock_;  // push, say and sound one at a time
  std::mutex stopLock_;   // stopping, and the speech thread's check before a fetch
  int32_t cutSoFar_ = 0;
  Speakable::Growing speakable_;  // the answer pushed so far, made speakable
  std::pair<size_t, size_t> cutMark_{0, 0};  // cutSoFar_ in the settled text: units, bytes
  bool ended_ = false;
  std::atomic<bool> stopped_{false};
  std::atomic<bool> audible_{false};
  std::atomic<bool> failedOnce_{false};

  // Last, so they start after every field is ready and are joined first.
  std::jthread maker_, player_;
};

}  // namespace lumeda
