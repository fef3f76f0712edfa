#pragma once
// One closed block of the agent's thinking, kept after the turn for the
// thinking page and the folded and full views.
//
// The text is kept once and shared by every copy of the block (the turn's
// blocks, its details, the session's last thinking, the transcript's full
// view): a thinking can be megabytes long.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>

#include "client/RecordFormat.h"

namespace lumeda {

class ThinkingBlock {
 public:
  // `millis` is -1 when no duration is known.
  ThinkingBlock(std::string text, int64_t millis)
      : text_(std::make_shared<const std::string>(std::move(text))), millis_(millis) {}

  const std::string& text() const { return *text_; }
  int64_t millis() const { return millis_; }

  bool operator==(const ThinkingBlock& other) const {
    return millis_ == other.millis_ && (text_ == other.text_ || *text_ == *other.text_);
  }
  size_t hash() const { return RecordFormat::hash(std::tie(*text_, millis_)); }
  std::string toString() const {
    static constexpr std::string_view names[] = {"text", "millis"};
    return RecordFormat::text("ThinkingBlock", names, std::tie(*text_, millis_));
  }
  friend std::ostream& operator<<(std::ostream& os, const ThinkingBlock& r) {
    return os << r.toString();
  }

 private:
  // Never null.
  std::shared_ptr<const std::string> text_;
  int64_t millis_;
};

}  // namespace lumeda
