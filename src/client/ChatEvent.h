#pragma once
// One frame of a chat's event stream as a typed value. The family is closed:
// one alternative per event name the server sends, and Other for anything
// else. Values are made only by `of`, which never fails, so every consumer
// can rely on a frame having become exactly one of these.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "client/SseFrame.h"

namespace lumeda {

class ChatEvent {
 public:
  struct Answered {
    bool operator==(const Answered&) const = default;
  };
  struct Call {
    int32_t at;
    std::string tool;
    std::string arguments;
    bool operator==(const Call&) const = default;
  };
  struct Called {
    int32_t at;
    std::string result;
    bool failed;
    bool operator==(const Called&) const = default;
  };
  struct Chunk {
    std::string text;
    bool operator==(const Chunk&) const = default;
  };
  struct Compacted {
    int64_t replaced;
    int64_t kept;
    int64_t tokens;
    bool operator==(const Compacted&) const = default;
  };
  struct Compacting {
    bool operator==(const Compacting&) const = default;
  };
  struct Done {
    std::optional<int64_t> inputTokens;
    std::optional<int64_t> outputTokens;
    std::optional<int64_t> cachedInputTokens;
    std::optional<double> cost;
    std::optional<int64_t> millis;
    std::optional<double> generatedPerSecond;
    bool operator==(const Done&) const = default;
  };
  struct Drew {
    std::string markdown;
    bool operator==(const Drew&) const = default;
  };
  struct Error {
    std::string reason;
    bool operator==(const Error&) const = default;
  };
  struct Filed {
    std::string filename;
    std::optional<std::string> contentType;
    std::optional<std::string> id;
    bool operator==(const Filed&) const = default;
  };
  // Any frame the Shell does not know, or whose data is not JSON: the name
  // and the data text exactly as they arrived.
  struct Other {
    std::string name;
    std::string data;
    bool operator==(const Other&) const = default;
  };
  struct PersonRead {
    std::string text;
    bool operator==(const PersonRead&) const = default;
  };
  struct Play {
    std::string url;
    std::optional<std::string> contentType;
    bool operator==(const Play&) const = default;
  };
  struct Reading {
    int64_t total;
    int64_t cached;
    int64_t processed;
    bool operator==(const Reading&) const = default;
  };
  struct Said {
    std::string text;
    bool operator==(const Said&) const = default;
  };
  struct Session {
    std::string id;
    bool operator==(const Session&) const = default;
  };
  struct Thinking {
    std::string text;
    bool operator==(const Thinking&) const = default;
  };
  struct Thought {
    std::string text;
    int64_t millis;
    bool operator==(const Thought&) const = default;
  };
  struct TitleFailed {
    std::string reason;
    bool operator==(const TitleFailed&) const = default;
  };
  struct Titled {
    std::string title;
    bool operator==(const Titled&) const = default;
  };
  struct Titling {
    bool operator==(const Titling&) const = default;
  };
  struct Writing {
    std::optional<std::string> tool;
    int32_t chars;
    bool operator==(const Writing&) const = default;
  };

  using Variant = std::variant<Answered, Call, Called, Chunk, Compacted, Compacting, Done, Drew,
                               Error, Filed, Other, PersonRead, Play, Reading, Said, Session,
                               Thinking, Thought, TitleFailed, Titled, Titling, Writing>;

  // One frame: its event name and its data text. Never throws.
  static ChatEvent of(std::string_view event, std::string_view data);
  static ChatEvent of(const SseFrame& frame) { return of(frame.event, frame.data); }
  // Becomes what `of` makes of the frame. A stream read into one event
  // reuses its buffers: a piece of the answer or of the thinking after
  // another of its kind costs no allocation.
  void read(std::string_view event, std::string_view data);

  const Variant& variant() const { return value_; }
  template <class T>
  bool is() const {
    return std::holds_alternative<T>(value_);
  }
  // The alternative when the event is one, else nullptr.
  template <class T>
  const T* get() const {
    return std::get_if<T>(&value_);
  }

  // Calls the one of `handlers` that takes the alternative the event is.
  // Give one handler per alternative, each taking its own type: a new kind
  // of event that a dispatcher does not handle then fails to compile there.
  template <class... Handlers>
  decltype(auto) visit(Handlers&&... handlers) const {
    return std::visit(Overloaded<std::decay_t<Handlers>...>{std::forward<Handlers>(handlers)...},
                      value_);
  }

  bool operator==(const ChatEvent&) const = default;

 private:
  template <class... Handlers>
  struct Overloaded : Handlers... {
    using Handlers::operator()...;
  };

  explicit ChatEvent(Variant value) : value_(std::move(value)) {}

  Variant value_;
};

}  // namespace lumeda
