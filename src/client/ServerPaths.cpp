#include "client/ServerPaths.h"

#include "base/Version.h"
#include "client/LumedaClient.h"

namespace lumeda {

std::string ServerPaths::authMethod() { return "/api/auth/method"; }

std::string ServerPaths::session() { return "/api/session"; }

std::string ServerPaths::pairClient() { return "/api/clients/pair"; }

std::string ServerPaths::terminalNext(int32_t waitSeconds) {
  return std::string(TERMINAL) + "/next?wait=" + std::to_string(waitSeconds) +
         "&client=Shell&version=" + LumedaClient::encode(Version::VERSION()) +
         "&instance=" + LumedaClient::INSTANCE();
}

std::string ServerPaths::terminalAnswer(std::string_view jobId) {
  return std::string(TERMINAL) + "/answers/" + LumedaClient::segment(jobId);
}

std::string ServerPaths::attachment(std::string_view id) {
  return "/api/attachments/" + LumedaClient::segment(id);
}

}  // namespace lumeda
