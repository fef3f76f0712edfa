// Parse, write compact and pretty, parse again: the trees must agree, and the
// field readers must never throw on any member.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/Json.h"

using lumeda::Json;
using lumeda::JsonNode;

static void readAll(const JsonNode& node, int depth) {
  if (depth > 64) return;
  if (node.is_object()) {
    for (auto it = node.begin(); it != node.end(); ++it) {
      const std::string& k = it.key();
      (void)lumeda::str(&node, k);
      (void)lumeda::longOf(&node, k);
      (void)lumeda::doubleOf(&node, k);
      (void)lumeda::boolOf(&node, k);
      (void)lumeda::list(&node, k);
      (void)lumeda::strings(&node, k);
      readAll(it.value(), depth + 1);
    }
  } else if (node.is_array()) {
    (void)lumeda::str(&node, "x");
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
  readAll(node, 0);
  if (Json::isMissing(node)) return 0;
  JsonNode compact = Json::parse(Json::write(node));
  JsonNode pretty = Json::parse(Json::pretty(node));
  if (compact != node || pretty != node) abort();
  return 0;
}
