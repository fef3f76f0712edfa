#pragma once
// The one JSON mapper of the process and the field readers that take typed
// values out of a node. Every server answer, request body, chat event and
// configuration file goes through these, so their rules for absent, null and
// wrongly typed values decide what the records hold.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumeda {

// Member order is kept: requests and the configuration file are written in
// the order their members were put.
using JsonNode = nlohmann::ordered_json;

// The one failure of parsing: malformed text, numbers out of range, invalid
// UTF-8. Callers catch this type, never the JSON library's own.
class JsonParseError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct Json {
  static JsonNode obj();
  static JsonNode arr();
  // Reads the first complete value of the text; text after it is ignored.
  // A text with no value in it gives the missing node (isMissing). Arrays
  // and objects nested deeper than MAX_DEPTH fail like malformed text.
  static JsonNode parse(std::string_view text);
  static constexpr int MAX_DEPTH = 1000;
  static std::string write(const JsonNode& node);
  static std::string pretty(const JsonNode& node);
  static bool isMissing(const JsonNode& node) { return node.is_discarded(); }
  // Lines of pretty output end with this: CR LF on Windows, LF elsewhere.
  static std::string_view lineSeparator();
};

// Field readers. The receiver may be absent (nullptr). A member exists only
// when the receiver is an object holding that name. `long`, `double` and
// `bool` are C++ keywords, so those three readers carry an "Of" suffix.
std::optional<std::string> str(const JsonNode* node, std::string_view name);
std::optional<int64_t> longOf(const JsonNode* node, std::string_view name);
std::optional<double> doubleOf(const JsonNode* node, std::string_view name);
std::optional<bool> boolOf(const JsonNode* node, std::string_view name);
std::vector<JsonNode> list(const JsonNode* node, std::string_view name);
std::vector<std::string> strings(const JsonNode* node, std::string_view name);

inline std::optional<std::string> str(const JsonNode& n, std::string_view k) { return str(&n, k); }
inline std::optional<int64_t> longOf(const JsonNode& n, std::string_view k) { return longOf(&n, k); }
inline std::optional<double> doubleOf(const JsonNode& n, std::string_view k) { return doubleOf(&n, k); }
inline std::optional<bool> boolOf(const JsonNode& n, std::string_view k) { return boolOf(&n, k); }
inline std::vector<JsonNode> list(const JsonNode& n, std::string_view k) { return list(&n, k); }
inline std::vector<std::string> strings(const JsonNode& n, std::string_view k) { return strings(&n, k); }

// `longOf` kept to its low 32 bits: the server's 32-bit fields arrive as JSON
// numbers of any size, and the low 32 bits are what a 32-bit field holds.
inline std::optional<int32_t> intOf(const JsonNode* node, std::string_view name) {
  auto v = longOf(node, name);
  if (!v) return std::nullopt;
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(*v)));
}
inline std::optional<int32_t> intOf(const JsonNode& n, std::string_view k) { return intOf(&n, k); }

// The member itself, or nullptr when there is none (for nested reads).
const JsonNode* member(const JsonNode* node, std::string_view name);
inline const JsonNode* member(const JsonNode& node, std::string_view name) { return member(&node, name); }

// A double as the writer writes it (12.0, 0.05, 1.0E-5, 1.0E7, 0.0).
std::string formatJsonDouble(double value);

}  // namespace lumeda
