#pragma once
// Text that grows as it arrives, written by one thread and read by others:
// the agent's thinking during a turn. Its writer keeps it once and hands the
// same object to whoever shows it, so no reader needs a copy of the whole
// text on every piece that arrives.

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Text.h"

namespace lumeda {

class LiveText {
 public:
  LiveText() = default;
  explicit LiveText(std::string_view text) { append(text); }
  LiveText(const LiveText&) = delete;
  LiveText& operator=(const LiveText&) = delete;

  // Only the writing thread calls this.
  void append(std::string_view more) {
    if (more.empty()) return;
    std::lock_guard guard(lock_);
    text_.append(more);
    size_.store(text_.size());
    // Blank means nothing above U+0020, byte by byte, so the pieces decide it alone.
    if (blank_.load() && !Text::isBlank(more)) blank_.store(false);
  }

  // The whole text without a lock: only on the writing thread, which alone changes it.
  std::string_view own() const { return text_; }

  size_t size() const { return size_.load(); }
  // Nothing but white space and controls so far (the empty text too).
  bool blank() const { return blank_.load(); }
  // The text from byte `at` on (nothing when `at` lies past its end).
  std::string from(size_t at) const {
    std::lock_guard guard(lock_);
    return at < text_.size() ? text_.substr(at) : std::string();
  }
  std::string copy() const { return from(0); }

 private:
  mutable std::mutex lock_;
  std::string text_;
  std::atomic<size_t> size_{0};
  std::atomic<bool> blank_{true};
};

}  // namespace lumeda
