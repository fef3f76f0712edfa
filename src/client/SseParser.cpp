#include "client/SseParser.h"

#include <utility>

#include "base/Text.h"

namespace lumeda {

SseParser::SseParser(OnFrame onFrame) : onFrame_(std::move(onFrame)) {}

std::optional<SseFrame> SseParser::line(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) {
    if (!hasData_ && !event_) return std::nullopt;
    SseFrame frame{event_ ? std::move(*event_) : std::string("message"), std::move(data_)};
    event_.reset();
    data_.clear();
    hasData_ = false;
    return frame;
  }
  if (text.front() == ':') return std::nullopt;
  std::string_view field = text;
  std::string_view value;
  if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    field = text.substr(0, colon);
    value = text.substr(colon + 1);
    if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  if (field == "event") {
    event_ = std::string(value);
  } else if (field == "data") {
    if (hasData_) data_.push_back('\n');
    data_.append(value);
    hasData_ = true;
  }
  return std::nullopt;
}

void SseParser::takeLine(std::string_view text) {
  // Line ends are ASCII, so a whole line never ends inside a UTF-8 sequence:
  // repairing per line keeps characters that arrived split across pieces.
  std::optional<SseFrame> frame =
      Text::isValidUtf8(text) ? line(text) : line(Text::repairUtf8(text));
  if (frame && onFrame_) onFrame_(*frame);
}

void SseParser::feed(std::string_view bytes) {
  size_t pos = 0;
  if (lastWasCr_ && !bytes.empty()) {
    lastWasCr_ = false;
    if (bytes.front() == '\n') pos = 1;
  }
  while (pos < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) {
      pending_.append(bytes.substr(pos));
      return;
    }
    if (pending_.empty()) {
      takeLine(bytes.substr(pos, end - pos));
    } else {
      pending_.append(bytes.substr(pos, end - pos));
      std::string whole = std::move(pending_);
      pending_.clear();
      takeLine(whole);
    }
    pos = end + 1;
    if (bytes[end] == '\r') {
      if (pos == bytes.size()) {
        lastWasCr_ = true;  // the LF of a CR LF may come with the next piece
      } else if (bytes[pos] == '\n') {
        ++pos;
      }
    }
  }
}

void SseParser::finish() {
  lastWasCr_ = false;
  if (!pending_.empty()) {
    std::string last = std::move(pending_);
    pending_.clear();
    takeLine(last);
  }
  takeLine("");
}

}  // namespace lumeda
