#include "cli/Pairing.h"

#include <unistd.h>

#include <climits>

#include "base/Json.h"
#include "base/LumedaException.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "client/ServerPaths.h"
#include "config/ConfigPaths.h"

namespace lumeda {

namespace {

const Regex& codeShape() {
  static const Regex shape(Pairing::CODE_SHAPE);
  return shape;
}

const Regex& linkShape() {
  static const Regex shape(Pairing::LINK_SHAPE, Regex::CASELESS);
  return shape;
}

const Regex& serverShape() {
  static const Regex shape("^https?://[^/\\s]+", Regex::CASELESS);
  return shape;
}

const JsonNode* nodeOf(const std::optional<JsonNode>& answer) {
  return answer ? &*answer : nullptr;
}

}  // namespace

bool Pairing::isCode(std::string_view text) { return codeShape().matches(Text::trim(text)); }

std::optional<std::pair<std::string, std::string>> Pairing::parse(std::string_view text) {
  const std::string trimmed = Text::trim(text);
  auto match = linkShape().fullMatch(trimmed);
  if (!match) return std::nullopt;
  std::string server = match->str(1);
  while (server.ends_with('/')) server.pop_back();
  if (!serverShape().contains(server)) return std::nullopt;
  return std::make_pair(server, match->str(2));
}

std::string Pairing::name(const std::optional<std::string>& hostName, const Env& env) {
  if (hostName) {
    std::string first = hostName->substr(0, hostName->find('.'));
    if (!Text::isBlank(first)) return "Lumeda Shell on " + first;
  }
  auto it = env.find("COMPUTERNAME");
  if (it == env.end()) it = env.find("HOSTNAME");
  if (it != env.end() && !Text::isBlank(it->second)) return "Lumeda Shell on " + it->second;
  return "Lumeda Shell";
}

std::string Pairing::name() {
  char buffer[HOST_NAME_MAX + 1] = {};
  std::optional<std::string> host;
  if (::gethostname(buffer, sizeof buffer - 1) == 0 && buffer[0] != '\0') host = buffer;
  return name(host, ConfigPaths::environment());
}

std::string Pairing::trade(LumedaClient& client, std::string_view code, std::string_view name) {
  JsonNode body = Json::obj();
  body["code"] = Text::trim(code);
  body["client"] = std::string(CLIENT);
  body["name"] = std::string(name);
  Reply reply = client.post(ServerPaths::pairClient(), body);
  if (reply.status == 404)
    throw LumedaException(
        client.server() + " does not pair clients - is it a Lumeda server, and a recent one?", 404);
  std::optional<JsonNode> answer = reply.object();
  if (reply.status >= 200 && reply.status <= 299) {
    if (auto credential = str(nodeOf(answer), "credential")) return *credential;
    throw LumedaException(client.server() + " did not hand back a credential.", 0);
  }
  std::optional<std::string> error = str(nodeOf(answer), "error");
  throw LumedaException(error ? *error : LumedaClient::refusalOf(reply.status, reply.body),
                        reply.status, str(nodeOf(answer), "code"));
}

Pairing::Reach Pairing::reach(std::string_view server, const std::string& credential) {
  LumedaClient client(server, credential);
  Reply reply = client.get(ServerPaths::session());
  std::optional<JsonNode> answer = reply.object();
  if (reply.status >= 200 && reply.status <= 299) return Enough{str(nodeOf(answer), "username")};
  if (str(nodeOf(answer), "code") == std::string(ELSEWHERE)) return ClientDoorsOnly{};
  std::optional<std::string> error = str(nodeOf(answer), "error");
  return Refused{error ? *error : LumedaClient::refusalOf(reply.status, reply.body)};
}

}  // namespace lumeda
