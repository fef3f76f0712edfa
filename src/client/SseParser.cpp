#include "client/SseParser.h"

#include <cstring>
#include <utility>

#include "base/Ascii.h"
#include "base/Text.h"

namespace lumeda {

SseParser::SseParser(OnFrame onFrame) : onFrame_(std::move(onFrame)) {}

std::optional<SseFrame> SseParser::line(std::string_view text) {
  if (!take(text)) return std::nullopt;
  return frame_;
}

bool SseParser::take(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) {
    if (!hasData_ && !event_) return false;
    // The frame's buffers are reused event after event: no allocation per event.
    if (event_)
      frame_.event.assign(*event_);
    else
      frame_.event.assign("message");
    frame_.data.swap(data_);
    event_.reset();
    data_.clear();
    hasData_ = false;
    // Checked once an event, not line by line: a line end is ASCII and so
    // never inside a UTF-8 sequence, and the repair decides each byte by
    // those after it up to the first that cannot continue a sequence. The
    // joined lines thus come out as the lines repaired one by one would.
    // Nearly always all ASCII, which the inline scan tells at once.
    auto repair = [](std::string& s) {
      if (Ascii::nonAscii(s) != s.size() && !Text::isValidUtf8(s)) s = Text::repairUtf8(s);
    };
    repair(frame_.event);
    repair(frame_.data);
    return true;
  }
  if (text.front() == ':') return false;
  std::string_view field = text;
  std::string_view value;
  // Nearly every line is "data:" or "event:": their field is known without
  // a search for the colon.
  if (text.starts_with("data:")) {
    field = text.substr(0, 4);
    value = text.substr(5);
  } else if (text.starts_with("event:")) {
    field = text.substr(0, 5);
    value = text.substr(6);
  } else if (size_t colon = text.find(':'); colon != std::string_view::npos) {
    field = text.substr(0, colon);
    value = text.substr(colon + 1);
  }
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  if (field == "event") {
    event_ = std::string(value);
  } else if (field == "data") {
    if (hasData_) data_.push_back('\n');
    data_.append(value);
    hasData_ = true;
  }
  return false;
}

void SseParser::takeLine(std::string_view text) {
  // A line's bytes are kept as they came; the event is repaired whole when it
  // ends, so characters that arrived split across pieces are kept.
  if (take(text) && onFrame_) onFrame_(frame_);
}

namespace {

// The first CR or LF from `from` on, or npos: one fast search for LF, and CR
// (rare in practice) looked for only before it.
size_t lineEnd(std::string_view bytes, size_t from) {
  const char* start = bytes.data() + from;
  size_t left = bytes.size() - from;
  const void* lf = std::memchr(start, '\n', left);
  size_t until = lf ? static_cast<size_t>(static_cast<const char*>(lf) - start) : left;
  const void* cr = std::memchr(start, '\r', until);
  if (cr) return from + static_cast<size_t>(static_cast<const char*>(cr) - start);
  return lf ? from + until : std::string_view::npos;
}

}  // namespace

void SseParser::feed(std::string_view bytes) {
  size_t pos = 0;
  if (lastWasCr_ && !bytes.empty()) {
    lastWasCr_ = false;
    if (bytes.front() == '\n') pos = 1;
  }
  while (pos < bytes.size()) {
    size_t end = lineEnd(bytes, pos);
    if (end == std::string_view::npos) {
      pending_.append(bytes.substr(pos));
      return;
    }
    if (pending_.empty()) {
      takeLine(bytes.substr(pos, end - pos));
    } else {
      pending_.append(bytes.substr(pos, end - pos));
      takeLine(pending_);
      // Cleared, not given away: the buffer keeps its room for the next line.
      pending_.clear();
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
