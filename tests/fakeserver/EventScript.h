#pragma once
// A scripted server-sent-event answer: the exact bytes the fake server
// writes, where it cuts them into separate writes, and how the answer ends.
// The helpers frame events the way a Lumeda server does; the raw text can
// hold anything a test needs (comments, id:/retry: lines, odd line ends).

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda::fake {

class LiveFeed;

struct EventScript {
  EventScript() = default;
  EventScript(std::string text) : text(std::move(text)) {}

  enum class End {
    Finish,  // the answer ends properly
    Hang,    // nothing more is written until the client goes or the server stops
    Drop,    // the connection is cut without the end of the chunked body
  };

  std::string text;           // every byte of the stream
  std::vector<size_t> splits; // offsets where one write ends and the next begins
  std::chrono::milliseconds pause{0};  // between two writes
  End end = End::Finish;
  // When set, bytes pushed to the feed at run time follow `text`.
  std::shared_ptr<LiveFeed> feed;

  // One event: optional "event:" line, one "data:" line per line of `data`,
  // then the blank line, each line ended by `lineEnd`.
  static std::string frame(std::string_view event, std::string_view data,
                           std::string_view lineEnd = "\n");
  // Every byte written on its own.
  EventScript& splitEverywhere();
  EventScript& splitAt(std::vector<size_t> offsets);
};

}  // namespace lumeda::fake
