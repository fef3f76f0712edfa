#include "client/ChatEvent.h"

#include <exception>
#include <functional>
#include <unordered_map>

#include "base/Ascii.h"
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

// JSON's own white space, which the reader skips between tokens.
bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The length of the well-formed UTF-8 sequence at `at` (no overlong form, no
// surrogate, nothing past U+10FFFF), or 0 when there is none.
size_t wellFormedAt(std::string_view s, size_t at) {
  auto byte = [&](size_t i) { return i < s.size() ? static_cast<unsigned char>(s[i]) : 0u; };
  unsigned char c = byte(at);
  auto tail = [&](size_t i) { return (byte(i) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return tail(at + 1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    unsigned char c1 = byte(at + 1);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 > 0x9F) return 0;  // a surrogate
    return tail(at + 1) && tail(at + 2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    unsigned char c1 = byte(at + 1);
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 > 0x8F) return 0;  // past U+10FFFF
    return tail(at + 1) && tail(at + 2) && tail(at + 3) ? 4 : 0;
  }
  return 0;
}

// The text of the commonest frames, {"text":"..."}, read in one pass without
// building a tree. Anything this reader is not sure to read exactly as the
// general reader does (another member, a surrogate escape, a control
// character, a byte that is not well-formed UTF-8) gives false, and the
// frame goes the general way. The text is put in `text`, whose room is
// reused; on false `text` holds anything.
bool plainText(std::string_view data, std::string& text) {
  size_t i = 0;
  auto skip = [&] {
    while (i < data.size() && isJsonSpace(data[i])) ++i;
  };
  auto take = [&](std::string_view token) {
    skip();
    if (data.substr(i, token.size()) != token) return false;
    i += token.size();
    return true;
  };
  // Servers write the opening without white space: that form is known at once.
  constexpr std::string_view OPENING = R"({"text":")";
  if (data.starts_with(OPENING))
    i = OPENING.size();
  else if (!take("{") || !take("\"text\"") || !take(":") || !take("\""))
    return false;
  text.clear();
  for (;;) {
    size_t run = i;
    while ((run = Ascii::jsonSpecial(data, run)) < data.size()) {
      auto c = static_cast<unsigned char>(data[run]);
      if (c == '"' || c == '\\' || c < 0x20) break;
      if (size_t n = wellFormedAt(data, run)) {
        run += n;
      } else {
        return false;
      }
    }
    text.append(data, i, run - i);
    i = run;
    if (i >= data.size() || static_cast<unsigned char>(data[i]) < 0x20) return false;
    if (data[i] == '"') break;
    // An escape.
    if (i + 1 >= data.size()) return false;
    char e = data[i + 1];
    i += 2;
    switch (e) {
      case '"': text += '"'; break;
      case '\\': text += '\\'; break;
      case '/': text += '/'; break;
      case 'b': text += '\b'; break;
      case 'f': text += '\f'; break;
      case 'n': text += '\n'; break;
      case 'r': text += '\r'; break;
      case 't': text += '\t'; break;
      case 'u': {
        if (i + 4 > data.size()) return false;
        char32_t unit = 0;
        for (size_t k = i; k < i + 4; ++k) {
          char h = data[k];
          int digit = h >= '0' && h <= '9'   ? h - '0'
                      : h >= 'a' && h <= 'f' ? h - 'a' + 10
                      : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                             : -1;
          if (digit < 0) return false;
          unit = unit * 16 + static_cast<char32_t>(digit);
        }
        // Halves of a pair, and halves alone, are the general reader's.
        if (unit >= 0xD800 && unit <= 0xDFFF) return false;
        Text::append(text, unit);
        i += 4;
        break;
      }
      default:
        return false;
    }
  }
  ++i;  // the closing quotation mark
  if (i < data.size() && data[i] == '}') return true;
  if (!take("}")) return false;
  // What follows the value is not read, as by the general reader.
  return true;
}

bool isWhiteSpace(std::string_view s) {
  return s.find_first_not_of(" \t\n\r\f\v") == std::string_view::npos;
}

}  // namespace

ChatEvent ChatEvent::of(std::string_view event, std::string_view data) {
  // Nearly every frame of an answer is a piece of it or of the thinking.
  if (event == "chunk" || event == "thinking") {
    std::string text;
    text.reserve(data.size());
    if (plainText(data, text)) {
      if (event == "chunk") return ChatEvent(Chunk{std::move(text)});
      return ChatEvent(Thinking{std::move(text)});
    }
  }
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

void ChatEvent::read(std::string_view event, std::string_view data) {
  // A piece that follows one of its kind takes over its text's room.
  if (event == "chunk") {
    if (auto* chunk = std::get_if<Chunk>(&value_); chunk && plainText(data, chunk->text)) return;
  } else if (event == "thinking") {
    if (auto* thinking = std::get_if<Thinking>(&value_); thinking && plainText(data, thinking->text))
      return;
  }
  *this = of(event, data);
}

}  // namespace lumeda
