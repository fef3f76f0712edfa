#pragma once
// The server's REST paths that code above the client asks for: sign-in,
// pairing, the terminal door and shown attachments. Ids from the server go
// in as single path segments.

#include <cstdint>
#include <string>
#include <string_view>

namespace lumeda {

struct ServerPaths {
  // The terminal door, as messages about it name it.
  static constexpr std::string_view TERMINAL = "/api/terminal";

  // How the server wants people to sign in.
  static std::string authMethod();
  // The signed-in session: GET who is signed in, POST to sign in, DELETE to sign out.
  static std::string session();
  // Trades a pairing code for a credential.
  static std::string pairClient();
  // The long poll for the next local command, waiting at most `waitSeconds`,
  // naming this client, its version and the process's instance id.
  static std::string terminalNext(int32_t waitSeconds);
  // Where the answer to the terminal-door job `jobId` goes.
  static std::string terminalAnswer(std::string_view jobId);
  // An attachment's bytes.
  static std::string attachment(std::string_view id);
};

}  // namespace lumeda
