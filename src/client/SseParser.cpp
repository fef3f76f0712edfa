#include "client/SseParser.h"

#include <utility>

#include "base/Ascii.h"
#include "base/Text.h"

namespace lumeda {

SseParser::SseParser(OnFrame onFrame) : onFrame_(std::move(onFrame)) {}

std::optional<SseFrame> SseParser::line(std::string_view text) {
  // A line handed in whole was not scanned on its way in.
  ascii_ = false;
  if (!take(text)) return std::nullopt;
  return frame_;
}

void SseParser::repair() {
  // Checked once an event, not line by line: a line end is ASCII and so
  // never inside a UTF-8 sequence, and the repair decides each byte by
  // those after it up to the first that cannot continue a sequence. The
  // joined lines thus come out as the lines repaired one by one would.
  // Nearly always the scan for line ends found all of it ASCII.
  if (ascii_) return;
  auto repaired = [](std::string& s) {
    if (Ascii::nonAscii(s) != s.size() && !Text::isValidUtf8(s)) s = Text::repairUtf8(s);
  };
  repaired(frame_.event);
  repaired(frame_.data);
  ascii_ = true;
}

namespace {

// A field's value: what follows its colon, less one space.
std::string_view valueOf(std::string_view line, size_t colon) {
  std::string_view value = line.substr(colon + 1);
  if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  return value;
}

}  // namespace

bool SseParser::take(std::string_view text) {
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  if (text.empty()) {
    if (!hasData_ && !hasEvent_) return false;
    // The event was read straight into the frame, whose buffers are reused
    // event after event: no allocation or copy per event.
    if (!hasEvent_) frame_.event.assign("message");
    if (!hasData_) frame_.data.clear();
    hasEvent_ = false;
    hasData_ = false;
    repair();
    return true;
  }
  auto data = [&](std::string_view value) {
    if (hasData_) {
      frame_.data.push_back('\n');
      frame_.data.append(value);
    } else {
      frame_.data.assign(value);
      hasData_ = true;
    }
  };
  auto event = [&](std::string_view value) {
    frame_.event.assign(value);
    hasEvent_ = true;
  };
  // Nearly every line is "data:" or "event:": their field is known without
  // a search for the colon.
  if (text.starts_with("data:")) {
    data(valueOf(text, 4));
  } else if (text.starts_with("event:")) {
    event(valueOf(text, 5));
  } else if (text.front() == ':') {
    // A comment.
  } else {
    size_t colon = text.find(':');
    std::string_view field = text.substr(0, colon);
    std::string_view value = colon == std::string_view::npos ? std::string_view() : valueOf(text, colon);
    if (field == "event")
      event(value);
    else if (field == "data")
      data(value);
  }
  return false;
}

void SseParser::takeLine(std::string_view text) {
  // A line's bytes are kept as they came; the event is repaired whole when it
  // ends, so characters that arrived split across pieces are kept.
  if (take(text) && onFrame_) onFrame_(frame_);
}

namespace {

// The first control character or byte of 0x80 and above from `from` on.
size_t controlOrHighAt(std::string_view s, size_t from) {
  using namespace Ascii::detail;
  return scan(
      s, from,
      [](auto v) {
#if LUMEDA_ASCII_SSE2
        return controlOrHigh(v);
#else
        return v;
#endif
      },
      [](uint64_t w) { return (w & HIGHS) || hasBelow(w, 0x20); },
      [](unsigned char c) { return c < 0x20 || c >= 0x80; });
}

}  // namespace

size_t SseParser::lineEnd(std::string_view bytes, size_t from) {
  // One scan finds the line's end and tells whether the line is all ASCII;
  // past the first byte that is not, only the end is looked for.
  size_t at = from;
  for (;;) {
    at = controlOrHighAt(bytes, at);
    if (at == bytes.size()) return at;
    const char c = bytes[at];
    if (c == '\n' || c == '\r') return at;
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii_ = false;
      return Ascii::anyOf<'\n', '\r'>(bytes, at);
    }
    ++at;  // a tab or another control character
  }
}

size_t SseParser::wholeEvent(std::string_view bytes, size_t pos) {
  if (!bytes.substr(pos).starts_with("event:")) return 0;
  const size_t nameEnd = lineEnd(bytes, pos);
  const size_t dataAt = nameEnd + 1;
  if (dataAt >= bytes.size() || bytes[nameEnd] != '\n' || !bytes.substr(dataAt).starts_with("data:"))
    return 0;
  const size_t dataEnd = lineEnd(bytes, dataAt);
  if (dataEnd + 1 >= bytes.size() || bytes[dataEnd] != '\n' || bytes[dataEnd + 1] != '\n') return 0;
  frame_.event.assign(valueOf(bytes.substr(pos, nameEnd - pos), 5));
  frame_.data.assign(valueOf(bytes.substr(dataAt, dataEnd - dataAt), 4));
  repair();
  if (onFrame_) onFrame_(frame_);
  return dataEnd + 2;
}

void SseParser::feed(std::string_view bytes) {
  size_t pos = 0;
  if (lastWasCr_ && !bytes.empty()) {
    lastWasCr_ = false;
    if (bytes.front() == '\n') pos = 1;
  }
  while (pos < bytes.size()) {
    if (pending_.empty() && !hasEvent_ && !hasData_) {
      if (size_t next = wholeEvent(bytes, pos)) {
        pos = next;
        continue;
      }
    }
    size_t end = lineEnd(bytes, pos);
    if (end == bytes.size()) {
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
