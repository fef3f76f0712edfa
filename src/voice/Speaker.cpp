#include "voice/Speaker.h"

#include <algorithm>

#include "base/Interrupt.h"
#include "voice/Sound.h"

namespace lumeda {

namespace {

std::shared_ptr<AudioSystem> prepared() {
  Sound::Ready ready = Sound::audio();
  if (auto* system = std::get_if<std::shared_ptr<AudioSystem>>(&ready)) return *system;
  throw AudioFailure(std::get<std::string>(ready));
}

template <class F>
void quietly(F&& f) {
  try {
    f();
  } catch (const std::exception&) {
    // Stopping and closing are best effort: a line that fails here is done.
  }
}

}  // namespace

Speaker::Speaker() : Speaker(prepared()) {}

Speaker::Speaker(std::shared_ptr<AudioSystem> system) : system_(std::move(system)) {}

Speaker::~Speaker() { close(); }

bool Speaker::play(const Pcm& pcm) {
  stopped_ = false;
  std::shared_ptr<OutputLine> line;
  {
    std::lock_guard guard(lock_);
    if (line_ && line_->isOpen() && line_->format() == pcm.format) {
      line = line_;
    } else {
      if (line_) quietly([&] { line_->close(); });
      line_.reset();
      line_ = system_->output(pcm.format);
      line = line_;
    }
  }
  // The line is this call's own: a close from another thread never frees it
  // while it is being written.
  line->start();
  const size_t frame = static_cast<size_t>(pcm.format.frameBytes());
  const size_t piece =
      std::max(frame, static_cast<size_t>(pcm.format.bytesPerSecond()) / 20 / frame * frame);
  const auto* bytes = reinterpret_cast<const uint8_t*>(pcm.bytes.data());
  // A stop that came before this clip started must not be lost: the caller's
  // own stop request counts as one.
  auto cut = [this] { return stopped_.load() || Interrupt::requested(); };
  for (size_t at = 0; at < pcm.bytes.size();) {
    if (cut()) break;
    size_t n = line->write(bytes + at, std::min(piece, pcm.bytes.size() - at));
    if (n == 0) break;
    at += n;
  }
  if (!cut()) line->drain();
  if (Interrupt::requested() && !stopped_) {
    quietly([&] { line->stop(); });
    return false;
  }
  return !stopped_;
}

void Speaker::stop() {
  stopped_ = true;
  std::lock_guard guard(lock_);
  if (line_) quietly([&] { line_->stop(); });
}

void Speaker::close() {
  stop();
  std::lock_guard guard(lock_);
  if (line_) quietly([&] { line_->close(); });
  line_.reset();
}

}  // namespace lumeda
