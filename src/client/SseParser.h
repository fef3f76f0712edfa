#pragma once
// The event-stream parser of one stream. It is a push parser: `feed` takes the
// bytes as they arrive, cut anywhere, and `finish` marks the end of the
// stream; each complete event goes to the callback at once, in stream order.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/SseFrame.h"

namespace lumeda {

class SseParser {
 public:
  using OnFrame = std::function<void(const SseFrame&)>;

  explicit SseParser(OnFrame onFrame = {});

  // One line of the stream, without its line end (a trailing CR is dropped
  // anyway); gives the frame when the line ends an event.
  std::optional<SseFrame> line(std::string_view text);

  // Bytes of the stream in arrival order. A line ends at LF, CR or CR LF, also
  // when the CR and the LF arrive in different pieces.
  void feed(std::string_view bytes);
  // The end of the stream (or of reading it): the last unfinished line is
  // taken, then one empty line, so an event the server left open still counts.
  void finish();

 private:
  // Where the line from `from` on ends (its CR or LF), or bytes.size();
  // notes a byte that is not ASCII on the way.
  size_t lineEnd(std::string_view bytes, size_t from);
  void takeLine(std::string_view text);
  // Nearly every event is a name line, one data line and a blank line, each
  // ended by LF: when such an event lies whole in `bytes` from `pos`, it is
  // handed on at once and the position after it given; else 0.
  size_t wholeEvent(std::string_view bytes, size_t pos);
  // Makes the ended event's name and data valid UTF-8.
  void repair();
  // Takes one line; true when it ended an event, which is then in frame_.
  bool take(std::string_view text);

  OnFrame onFrame_;
  // The event being read, and the last one ended once it ends.
  SseFrame frame_;
  bool hasEvent_ = false;
  bool hasData_ = false;
  // Every byte of the event so far was seen to be ASCII while its line end
  // was looked for, so it needs no UTF-8 check when it ends.
  bool ascii_ = true;
  std::string pending_;  // bytes of a line not yet ended
  bool lastWasCr_ = false;
};

}  // namespace lumeda
