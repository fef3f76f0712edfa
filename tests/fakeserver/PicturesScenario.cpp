#include "PicturesScenario.h"

#include <array>

namespace lumeda::fake {

namespace {

std::string frame(std::string_view event, const Json& data) {
  return EventScript::frame(event, data.dump());
}

void bigEndian(std::string& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The CRC-32 that PNG chunks carry over their type and data.
uint32_t crc(std::string_view bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void chunk(std::string& out, std::string_view type, const std::string& data) {
  bigEndian(out, static_cast<uint32_t>(data.size()));
  std::string typed = std::string(type) + data;
  out += typed;
  bigEndian(out, crc(typed));
}

Json chat(const std::string& id, const std::string& title, int64_t input, int64_t output) {
  return Json{{"id", id},
              {"workspaceId", "w1"},
              {"title", title},
              {"agentId", "a1"},
              {"agentName", "Coder"},
              {"lastMessageAt", "2025-01-02T03:04:05Z"},
              {"createdAt", "2025-01-01T00:00:00Z"},
              {"spentInputTokens", input},
              {"spentOutputTokens", output},
              {"spentCachedInputTokens", 0},
              {"mode", "DEFAULT"},
              {"llmSessionId", "s-" + id},
              {"reasoningEffort", nullptr}};
}

Json plans() { return chat("c1", "Plans", 1234567, 2345); }

}  // namespace

const char* const PicturesScenario::SVG =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"20\">"
    "<rect width=\"40\" height=\"20\" fill=\"teal\"/></svg>\n";

std::string PicturesScenario::png(uint32_t width, uint32_t height, size_t total) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  bigEndian(header, width);
  bigEndian(header, height);
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8-bit RGBA, no interlace
  chunk(out, "IHDR", header);
  // What is left after this chunk's own 12 bytes and the end chunk's 12.
  const size_t fill = total > out.size() + 24 ? total - out.size() - 24 : 0;
  std::string filler(fill, '\0');
  for (size_t i = 0; i < fill; ++i) filler[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  chunk(out, "fiLl", filler);
  chunk(out, "IEND", "");
  return out;
}

PicturesScenario::PicturesScenario(FakeServer& server) : demo_(server), media_(server) {
  media_.download("/api/attachments/7", Answer::text(png(800, 600, 3100), "image/png"));
  media_.download("/api/attachments/8", Answer::text(png(800, 600, 5200), "image/png"));
  media_.download("/api/attachments/9", Answer::text(SVG, "image/svg+xml"));
  media_.download("/api/attachments/10", Answer::text(png(800, 600, 4100), "image/jpeg"));
  media_.download("/api/attachments/11", Answer::text(png(320, 200, 900), "image/png"));

  ApiScenario& api = demo_.api();
  api.answer("ChatSessions", Answer::data(Json{{"chatSessions", Json::array({plans()})}}));
  api.answer("ChatSession", [](const GraphqlCall& call) {
    const Json& v = call.variables;
    std::string id = v.is_object() && v.contains("id") && v["id"].is_string() ? v["id"].get<std::string>() : "";
    if (id == "c1") return Answer::data(Json{{"chatSession", plans()}});
    if (id.empty()) return Answer::data(Json{{"chatSession", nullptr}});
    return Answer::data(Json{{"chatSession", chat(id, "Pictures", 300, 40)}});
  });

  api.turn([](const LoggedRequest& request) {
    Json body = request.json();
    const std::string text =
        body.is_object() && body.contains("text") && body["text"].is_string() ? body["text"].get<std::string>() : "";
    std::string events = frame("session", {{"id", "s-pictures"}});
    if (text.find("two pictures") != std::string::npos) {
      events += frame("chunk", {{"text", "Here is the chart:\n\n![chart](/api/attachments/8)\n\n"}});
      events += frame("filed", {{"filename", "sketch.png"}, {"contentType", "image/png"}, {"id", "7"}});
      events += frame("chunk", {{"text", "And the sketch is attached.\n"}});
    } else if (text.find("more pictures") != std::string::npos) {
      events += frame("chunk", {{"text", "A ![diagram](/api/attachments/9) and a "
                                         "![photo](/api/attachments/10).\n"}});
    } else if (text.find("failing picture") != std::string::npos) {
      // The answer shows a picture of its own, then the model fails.
      events += frame("chunk", {{"text", "A ![draft](/api/attachments/11) so far.\n"}});
      events += frame("error", {{"reason", "The model is overloaded."}});
      return Answer::sse(EventScript(events));
    } else {
      events += frame("chunk", {{"text", "Noted.\n"}});
    }
    events += frame("answered", Json::object());
    events += frame("done", {{"inputTokens", 300}, {"outputTokens", 40}, {"cachedInputTokens", 0},
                             {"cost", 0.005}});
    return Answer::sse(EventScript(events));
  });
}

}  // namespace lumeda::fake
