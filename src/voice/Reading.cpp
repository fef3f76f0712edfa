#include "voice/Reading.h"

#include "base/Background.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "voice/Sound.h"
#include "voice/Speakable.h"
#include "voice/SpeechChunker.h"

namespace lumeda {

Reading::Reading(std::string chunking, Fetch speak, Fetch sound, Play play,
                 std::function<void()> stopPlaying, Decode decode, Problem problem)
    : chunking_(std::move(chunking)),
      speak_(std::move(speak)),
      sound_(std::move(sound)),
      play_(std::move(play)),
      stopPlaying_(std::move(stopPlaying)),
      decode_(decode ? std::move(decode)
                     : Decode([](std::string_view audio, std::optional<std::string_view> type) {
                         return lumeda::Sound::decode(audio, type);
                       })),
      problem_(std::move(problem)) {
  maker_ = Background::start("lumeda-voice-speech", [this](std::stop_token t) { make(t); });
  player_ = Background::start("lumeda-voice-play", [this](std::stop_token t) { playAll(t); });
}

Reading::~Reading() {
  stop();
  // The jthreads join as they go.
}

namespace {

// The byte offset of `units` UTF-16 units into `s`, counted on from a known
// offset (`bytes` bytes being `counted` units), and the units it comes to.
size_t bytesFor(std::string_view s, size_t units, size_t& counted, size_t bytes) {
  while (bytes < s.size()) {
    size_t next = bytes;
    const size_t w = lumeda::Text::decode(s, next) >= 0x10000 ? 2 : 1;
    if (counted + w > units) break;
    counted += w;
    bytes = next;
  }
  return bytes;
}

}  // namespace

void Reading::push(std::string_view text, bool done) {
  std::lock_guard guard(queueLock_);
  if (stopped_ || ended_) return;
  // Only the end of the answer is made speakable anew; the rest was settled
  // by earlier pushes and cannot change.
  speakable_.grow(text);
  const std::string& settled = speakable_.settled();
  const std::string& open = speakable_.unsettled();
  const size_t settledUnits = speakable_.settledUnits();
  const auto length = static_cast<int32_t>(settledUnits + lumeda::Text::utf16Length(open));
  // The speakable form shrinks as Markdown completes (a link collapses to its label).
  if (cutSoFar_ > length) cutSoFar_ = length;
  const auto cutUnits = static_cast<size_t>(cutSoFar_);
  std::string restKept;
  std::string_view rest;
  if (cutUnits >= settledUnits) {
    size_t counted = 0;
    rest = std::string_view(open).substr(bytesFor(open, cutUnits - settledUnits, counted, 0));
  } else {
    // The cut only moves on within the settled text, so its place there is
    // counted on from where it was last time.
    if (cutMark_.first > cutUnits) cutMark_ = {0, 0};
    size_t counted = cutMark_.first;
    const size_t bytes = bytesFor(settled, cutUnits, counted, cutMark_.second);
    cutMark_ = {counted, bytes};
    restKept = settled.substr(bytes);
    restKept += open;
    rest = restKept;
  }
  SpeechChunker::Cut cut = SpeechChunker::pieces(rest, done, chunking_);
  size_t held = 0;
  for (const std::string& part : cut.parts) held += lumeda::Text::utf16Length(part);
  if (!done && held < static_cast<size_t>(SpeechChunker::SHORTEST_TO_SPEAK)) return;
  for (std::string& part : cut.parts) putItem(Text{std::move(part)});
  // Stop before the white space that ends the used text: a list mark or a
  // heading that arrives later takes the line breaks before it along, and
  // the next piece must not start inside its first word.
  const std::string used = lumeda::Text::utf16Prefix(rest, static_cast<size_t>(cut.upTo));
  const size_t white = SpeechChunker::trailingWhite(used);
  cutSoFar_ += cut.upTo - static_cast<int32_t>(lumeda::Text::utf16Length(used.substr(used.size() - white)));
  if (done) {
    ended_ = true;
    putItem(End{});
  }
}

void Reading::say(std::string_view text) {
  std::lock_guard guard(queueLock_);
  if (stopped_ || ended_) return;
  std::string spoken = SpeechChunker::trimmed(Speakable::of(text));
  if (!spoken.empty()) putItem(Text{std::move(spoken)});
}

void Reading::sound(std::string_view url) {
  std::lock_guard guard(queueLock_);
  if (stopped_ || ended_) return;
  putItem(Sound{std::string(url)});
}

void Reading::stop() {
  {
    std::lock_guard guard(stopLock_);
    if (stopped_) return;
    stopped_ = true;
  }
  audible_ = false;
  try {
    stopPlaying_();
  } catch (const std::exception&) {
    // Silencing is best effort; the play thread is stopped below in any case.
  }
  maker_.request_stop();
  player_.request_stop();
  finish(false);
}

std::optional<bool> Reading::finished() const {
  std::lock_guard guard(finishedLock_);
  return finished_;
}

std::optional<bool> Reading::waitFinished(std::chrono::milliseconds wait) const {
  std::unique_lock guard(finishedLock_);
  finishedChanged_.wait_for(guard, wait, [this] { return finished_.has_value(); });
  return finished_;
}

void Reading::finish(bool value) {
  {
    std::lock_guard guard(finishedLock_);
    if (finished_) return;
    finished_ = value;
  }
  finishedChanged_.notify_all();
}

void Reading::putItem(Item item) {
  {
    std::lock_guard guard(itemsLock_);
    items_.push_back(std::move(item));
  }
  itemsChanged_.notify_all();
}

std::optional<Reading::Item> Reading::takeItem(std::stop_token token) {
  std::unique_lock guard(itemsLock_);
  if (!itemsChanged_.wait(guard, token, [this] { return !items_.empty(); })) return std::nullopt;
  Item item = std::move(items_.front());
  items_.pop_front();
  return item;
}

bool Reading::putReady(Clip clip, std::stop_token token) {
  std::unique_lock guard(readyLock_);
  if (!readyChanged_.wait(guard, token, [this] { return !ready_.has_value(); })) return false;
  ready_ = std::move(clip);
  readyChanged_.notify_all();
  return true;
}

void Reading::make(std::stop_token token) {
  while (!token.stop_requested() && !stopped_) {
    std::optional<Item> item = takeItem(token);
    if (!item) return;
    Clip clip;
    if (std::holds_alternative<End>(*item)) {
      clip.end = true;
    } else if (auto* text = std::get_if<Text>(&*item)) {
      {
        std::lock_guard guard(stopLock_);
        if (stopped_) return;
      }
      if (auto audio = attempt(speak_, text->text)) clip.pcm = decodeOrSay(*audio);
    } else {
      const std::string& url = std::get<Sound>(*item).url;
      if (auto audio = attempt(sound_, url)) clip.pcm = decodeOrSay(*audio);
    }
    const bool end = clip.end;
    if (!putReady(std::move(clip), token)) return;
    if (end) return;
  }
}

std::optional<Api::Audio> Reading::attempt(const Fetch& fetch, const std::string& what) {
  std::string message;
  try {
    return fetch(what);
  } catch (const LumedaException& e) {
    message = e.message();
  } catch (const std::exception&) {
    // Any other failure counts as one without a sentence for the person.
  }
  if (!stopped_ && !failedOnce_.exchange(true)) {
    problem_(lumeda::Text::isBlank(message) ? "The answer could not be read aloud." : message);
  }
  return std::nullopt;
}

std::optional<Pcm> Reading::decodeOrSay(const Api::Audio& audio) {
  std::optional<Pcm> pcm = decode_(audio.bytes, audio.contentType);
  if (!pcm) {
    problem_("The speech came back as " + audio.contentType.value_or("something") +
             " the Shell cannot play.");
  }
  return pcm;
}

void Reading::playAll(std::stop_token token) {
  while (!token.stop_requested() && !stopped_) {
    std::optional<Clip> clip;
    {
      std::unique_lock guard(readyLock_);
      if (!readyChanged_.wait(guard, token, [this] { return ready_.has_value(); })) return;
      clip = std::move(ready_);
      ready_.reset();
    }
    readyChanged_.notify_all();
    if (clip->end) {
      audible_ = false;
      finish(true);
      return;
    }
    if (!clip->pcm) continue;
    try {
      audible_ = true;
      play_(*clip->pcm);
      audible_ = false;
    } catch (const std::exception& e) {
      audible_ = false;
      if (!stopped_) problem_(lumeda::Text::isBlank(e.what()) ? "The answer could not be played." : e.what());
      finish(false);
      return;
    }
  }
}

}  // namespace lumeda
