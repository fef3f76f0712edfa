#include "ReleaseScenario.h"

#include <fstream>
#include <sstream>

namespace lumeda::fake {

namespace {

std::string text(const Json& body, const char* key) {
  return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : "";
}

}  // namespace

ReleaseScenario::ReleaseScenario(FakeServer& server) : demo_(server), site_(server) {
  control(server, site_);
}

void ReleaseScenario::control(FakeServer& server, ReleaseSite& site) {
  server.on("POST", "/fake/release", [&site](const LoggedRequest& request) {
    Json body = request.json();
    if (!body.is_object()) return Answer::json(Json{{"error", "not an object"}}, 400);
    std::ifstream in(text(body, "file"), std::ios::binary);
    if (!in) return Answer::json(Json{{"error", "no such file"}}, 400);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    const std::string version = text(body, "version");
    const std::string path = "/files/lumeda-" + version;
    std::string signature;
    try {
      signature = ReleaseSite::sign(text(body, "key"), bytes.str());
    } catch (const std::exception& e) {
      return Answer::json(Json{{"error", e.what()}}, 400);
    }
    Json offer = site.offerOf(version, path, bytes.str(), signature);
    if (body.contains("withdrawn")) offer["withdrawnCurrent"] = Json{{"reason", body["withdrawn"]}};
    site.serve(path, bytes.str());
    site.late(std::chrono::milliseconds(body.value("lateMs", 0)));
    site.offer(offer);
    return Answer::json(Json{{"offered", path}});
  });
}

}  // namespace lumeda::fake
