#include "client/ChatEvent.h"

#include <exception>
#include <functional>
#include <unordered_map>

#include "base/Json.h"
#include "base/Text.h"

namespace lumeda {

namespace {

using Reader = std::function<std::optional<ChatEvent::Variant>(const JsonNode&)>;

std::string text(const JsonNode& n, std::string_view key, std::string_view fallback = "") {
  return str(n, key).value_or(std::string(fallback));
}

int64_t count(const JsonNode& n, std::string_view key) { return longOf(n, key).value_or(0); }

int32_t count32(const JsonNode& n, std::string_view key) { return intOf(n, key).value_or(0); }

const std::unordered_map<std::string_view, Reader>& readers() {
  using E = ChatEvent;
  static const std::unordered_map<std::string_view, Reader> table = {
      {"session", [](const JsonNode& n) { return E::Variant{E::Session{text(n, "id")}}; }},
      {"thinking", [](const JsonNode& n) { return E::Variant{E::Thinking{text(n, "text")}}; }},
      {"thought",
       [](const JsonNode& n) { return E::Variant{E::Thought{text(n, "text"), count(n, "millis")}}; }},
      {"writing",
       [](const JsonNode& n) { return E::Variant{E::Writing{str(n, "tool"), count32(n, "chars")}}; }},
      {"reading",
       [](const JsonNode& n) {
         return E::Variant{
             E::Reading{count(n, "total"), count(n, "cached"), count(n, "processed")}};
       }},
      {"chunk", [](const JsonNode& n) { return E::Variant{E::Chunk{text(n, "text")}}; }},
      {"call",
       [](const JsonNode& n) {
         return E::Variant{E::Call{count32(n, "at"), text(n, "tool", "tool"), text(n, "arguments")}};
       }},
      {"called",
       [](const JsonNode& n) {
         return E::Variant{E::Called{count32(n, "at"), text(n, "result"),
                                     boolOf(n, "failed").value_or(false)}};
       }},
      {"filed",
       [](const JsonNode& n) {
         return E::Variant{
             E::Filed{text(n, "filename", "file"), str(n, "contentType"), str(n, "id")}};
       }},
      {"drew", [](const JsonNode& n) { return E::Variant{E::Drew{text(n, "markdown")}}; }},
      {"play",
       [](const JsonNode& n) -> std::optional<E::Variant> {
         auto url = str(n, "url");
         if (!url) return std::nullopt;
         return E::Variant{E::Play{*url, str(n, "contentType")}};
       }},
      {"said", [](const JsonNode& n) { return E::Variant{E::Said{text(n, "text")}}; }},
      {"personRead", [](const JsonNode& n) { return E::Variant{E::PersonRead{text(n, "text")}}; }},
      {"compacting", [](const JsonNode&) { return E::Variant{E::Compacting{}}; }},
      {"compacted",
       [](const JsonNode& n) {
         return E::Variant{
             E::Compacted{count(n, "replaced"), count(n, "kept"), count(n, "tokens")}};
       }},
      {"titling", [](const JsonNode&) { return E::Variant{E::Titling{}}; }},
      {"titled", [](const JsonNode& n) { return E::Variant{E::Titled{text(n, "title")}}; }},
      {"titleFailed",
       [](const JsonNode& n) { return E::Variant{E::TitleFailed{text(n, "reason")}}; }},
      {"answered", [](const JsonNode&) { return E::Variant{E::Answered{}}; }},
      {"done",
       [](const JsonNode& n) {
         return E::Variant{E::Done{longOf(n, "inputTokens"), longOf(n, "outputTokens"),
                                   longOf(n, "cachedInputTokens"), doubleOf(n, "cost"),
                                   longOf(n, "millis"), doubleOf(n, "generatedPerSecond")}};
       }},
      {"error",
       [](const JsonNode& n) {
         auto reason = str(n, "reason");
         if (!reason) reason = str(n, "message");
         return E::Variant{E::Error{reason.value_or("The server could not answer.")}};
       }},
  };
  return table;
}

bool isWhiteSpace(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

ChatEvent ChatEvent::of(std::string_view event, std::string_view data) {
  // The stream is read as UTF-8; a stray invalid byte becomes U+FFFD here as
  // a decoding reader would make it, rather than losing the whole frame.
  Other other{Text::repairUtf8(event), Text::repairUtf8(data)};
  try {
    JsonNode parsed = Json::parse(isWhiteSpace(other.data) ? std::string_view("{}") : other.data);
    if (Json::isMissing(parsed)) return ChatEvent(std::move(other));
    auto reader = readers().find(other.name);
    if (reader == readers().end()) return ChatEvent(std::move(other));
    if (auto value = reader->second(parsed)) return ChatEvent(std::move(*value));
    return ChatEvent(std::move(other));
  } catch (const std::exception&) {
    // Unreadable data keeps the frame as it came.
    return ChatEvent(std::move(other));
  }
}

}  // namespace lumeda
