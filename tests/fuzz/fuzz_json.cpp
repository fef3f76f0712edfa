// Parse, write compact and pretty, parse again: the trees must agree, and the
// field readers must never throw on any member.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/Json.h"

using lumeda::Json;
using lumeda::JsonNode;

static void readers(const JsonNode* node, std::string_view name) {
  (void)lumeda::str(node, name);
  (void)lumeda::longOf(node, name);
  (void)lumeda::doubleOf(node, name);
  (void)lumeda::boolOf(node, name);
  (void)lumeda::list(node, name);
  (void)lumeda::strings(node, name);
  (void)lumeda::member(node, name);
}

// Every reader on every node, whatever its kind: with each member's name,
// and with a name the node does not hold.
static void readAll(const JsonNode& node, int depth) {
  if (depth > 64) return;
  readers(&node, "x");
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      readers(&node, it.key());
      readAll(it.value(), depth + 1);
    }
  } else if (node.is_array()) {
    for (const auto& e : node) readAll(e, depth + 1);
  }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonNode node;
  try {
    node = Json::parse(text);
  } catch (const lumeda::JsonParseError&) {
    return 0;
  }
  readers(nullptr, "x");
  readAll(node, 0);
  if (Json::isMissing(node)) return 0;
  JsonNode compact = Json::parse(Json::write(node));
  JsonNode pretty = Json::parse(Json::pretty(node));
  if (compact != node || pretty != node) abort();
  // Writing is stable: what was written reads and writes back the same. The
  // tree comparison takes 1 and 1.0 as equal, so the kinds of number are
  // checked through the compact text, for the pretty layout too.
  if (Json::write(compact) != Json::write(node)) abort();
  if (Json::write(pretty) != Json::write(node)) abort();
  return 0;
}
