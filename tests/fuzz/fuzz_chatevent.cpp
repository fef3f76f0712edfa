// A chat event from any name and data: never throws, and every frame becomes
// exactly one variant. A known name with data that is JSON (blank data
// counting as an empty object) gives that name's variant ("play" without a
// URL excepted); anything else gives Other with the name and data as they
// came. Every text the event carries is valid UTF-8.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "base/Json.h"
#include "base/Text.h"
#include "client/ChatEvent.h"

using lumeda::ChatEvent;
using lumeda::Text;

namespace {

// The server's event names with the variant each must give.
struct Known {
  const char* name;
  size_t index;
};

const Known* known(std::string_view name) {
  using E = ChatEvent;
  static const Known table[] = {
      {"answered", E::Variant(E::Answered{}).index()},
      {"call", E::Variant(E::Call{}).index()},
      {"called", E::Variant(E::Called{}).index()},
      {"chunk", E::Variant(E::Chunk{}).index()},
      {"compacted", E::Variant(E::Compacted{}).index()},
      {"compacting", E::Variant(E::Compacting{}).index()},
      {"done", E::Variant(E::Done{}).index()},
      {"drew", E::Variant(E::Drew{}).index()},
      {"error", E::Variant(E::Error{}).index()},
      {"filed", E::Variant(E::Filed{}).index()},
      {"personRead", E::Variant(E::PersonRead{}).index()},
      {"play", E::Variant(E::Play{}).index()},
      {"reading", E::Variant(E::Reading{}).index()},
      {"said", E::Variant(E::Said{}).index()},
      {"session", E::Variant(E::Session{}).index()},
      {"thinking", E::Variant(E::Thinking{}).index()},
      {"thought", E::Variant(E::Thought{}).index()},
      {"titleFailed", E::Variant(E::TitleFailed{}).index()},
      {"titled", E::Variant(E::Titled{}).index()},
      {"titling", E::Variant(E::Titling{}).index()},
      {"writing", E::Variant(E::Writing{}).index()},
  };
  for (const Known& k : table)
    if (name == k.name) return &k;
  return nullptr;
}

const char* const kNames[] = {"answered", "call",       "called",  "chunk",       "compacted",
                              "compacting", "done",     "drew",    "error",       "filed",
                              "personRead", "play",     "reading", "said",        "session",
                              "thinking",   "thought",  "titleFailed", "titled",  "titling",
                              "writing",    "Done",     "message", "following",   ""};

bool valid(const std::string& s) { return Text::isValidUtf8(s); }
bool valid(const std::optional<std::string>& s) { return !s || Text::isValidUtf8(*s); }

bool textsValid(const ChatEvent& event) {
  return std::visit(
      [](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        using E = ChatEvent;
        if constexpr (std::is_same_v<T, E::Call>) return valid(v.tool) && valid(v.arguments);
        if constexpr (std::is_same_v<T, E::Called>) return valid(v.result);
        if constexpr (std::is_same_v<T, E::Chunk> || std::is_same_v<T, E::Said> ||
                      std::is_same_v<T, E::Thinking> || std::is_same_v<T, E::Thought> ||
                      std::is_same_v<T, E::PersonRead>)
          return valid(v.text);
        if constexpr (std::is_same_v<T, E::Drew>) return valid(v.markdown);
        if constexpr (std::is_same_v<T, E::Error> || std::is_same_v<T, E::TitleFailed>)
          return valid(v.reason);
        if constexpr (std::is_same_v<T, E::Filed>)
          return valid(v.filename) && valid(v.contentType) && valid(v.id);
        if constexpr (std::is_same_v<T, E::Other>) return valid(v.name) && valid(v.data);
        if constexpr (std::is_same_v<T, E::Play>) return valid(v.url) && valid(v.contentType);
        if constexpr (std::is_same_v<T, E::Session>) return valid(v.id);
        if constexpr (std::is_same_v<T, E::Titled>) return valid(v.title);
        if constexpr (std::is_same_v<T, E::Writing>) return valid(v.tool);
        return true;
      },
      event.variant());
}

// Blank data stands for an empty object. Blank means JSON's own white space
// for sure; other controls below the space are a matter of taste, so data made
// only of those may go either way.
bool blank(std::string_view data) { return data.find_first_not_of(" \t\r\n") == std::string::npos; }
bool looselyBlank(std::string_view data) { return Text::trim(data).empty(); }

bool isJson(const std::string& data) {
  if (blank(data)) return true;
  try {
    return !lumeda::Json::isMissing(lumeda::Json::parse(data));
  } catch (const lumeda::JsonParseError&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  FuzzedDataProvider in(bytes, size);
  // Mostly the server's own names, so the fuzzer spends its time on the data.
  uint8_t pick = in.ConsumeIntegral<uint8_t>();
  std::string name = pick < 200 ? kNames[pick % std::size(kNames)] : in.ConsumeRandomLengthString(40);
  std::string data = in.ConsumeRemainingBytesAsString();

  ChatEvent event = ChatEvent::of(name, data);
  if (!textsValid(event)) abort();
  if (!(ChatEvent::of(name, data) == event)) abort();
  // Read into an event that held a piece of either kind, the frame becomes
  // the same event.
  for (const char* before : {"chunk", "thinking"}) {
    ChatEvent reused = ChatEvent::of(before, R"({"text":"a text longer than most short ones"})");
    reused.read(name, data);
    if (!(reused == event)) abort();
  }

  std::string safeName = Text::repairUtf8(name), safeData = Text::repairUtf8(data);
  const ChatEvent::Other asCame{safeName, safeData};
  const Known* k = known(name);
  if (k && looselyBlank(safeData) && !blank(safeData)) {
    if (event.variant().index() != k->index && !(event.get<ChatEvent::Other>() && *event.get<ChatEvent::Other>() == asCame))
      abort();
    return 0;
  }
  if (!k || !isJson(safeData)) {
    const auto* other = event.get<ChatEvent::Other>();
    if (!other || !(*other == asCame)) abort();
    return 0;
  }
  if (event.variant().index() == k->index) return 0;
  // Only a "play" frame without a URL may fall back, and then as it came.
  const auto* other = event.get<ChatEvent::Other>();
  if (name != "play" || !other || !(*other == asCame)) abort();
  lumeda::JsonNode parsed = lumeda::Json::parse(blank(safeData) ? "{}" : safeData);
  if (lumeda::str(parsed, "url")) abort();
  return 0;
}
