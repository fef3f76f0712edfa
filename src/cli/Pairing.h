#pragma once
// Pairing connects the Shell to a server without a password: a code from a
// pairing link is traded for a long-lived client credential, which is tried
// on the server's session door and then kept as the access token.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "client/LumedaClient.h"

namespace lumeda {

struct Pairing {
  static constexpr std::string_view CODE_SHAPE =
      "^[A-HJ-NP-Za-hj-np-z2-9]{3}-?[A-HJ-NP-Za-hj-np-z2-9]{3}$";
  // Matched ignoring case; group 1 the server, group 2 the code.
  static constexpr std::string_view LINK_SHAPE =
      "^(https?://.+)/pair/([A-HJ-NP-Za-hj-np-z2-9]{3}-?[A-HJ-NP-Za-hj-np-z2-9]{3})/?$";
  static constexpr std::string_view CLIENT = "Shell";
  // The server's code for a credential that is valid, but not at this door.
  static constexpr std::string_view ELSEWHERE = "ClientCredentialElsewhere";

  // What trying a credential on the session door gave.
  struct Enough {
    std::optional<std::string> username;
    bool operator==(const Enough&) const = default;
  };
  struct Refused {
    std::string reason;
    bool operator==(const Refused&) const = default;
  };
  // The server takes the credential only at the doors kept for paired
  // clients, and the Shell's chat is not one of them.
  struct ClientDoorsOnly {
    bool operator==(const ClientDoorsOnly&) const = default;
  };
  using Reach = std::variant<Enough, Refused, ClientDoorsOnly>;

  // Whether the trimmed text is a pairing code.
  static bool isCode(std::string_view text);
  // The server address and the code of a pairing link, as written in it.
  static std::optional<std::pair<std::string, std::string>> parse(std::string_view text);

  using Env = std::map<std::string, std::string, std::less<>>;
  // The client name: "Lumeda Shell on " and the host's first label, else
  // COMPUTERNAME (or, only when that is unset, HOSTNAME) uncut, else
  // "Lumeda Shell".
  static std::string name(const std::optional<std::string>& hostName, const Env& env);
  // The same for this computer.
  static std::string name();

  // Trades a code for a credential; refusals are LumedaExceptions.
  static std::string trade(LumedaClient& client, std::string_view code, std::string_view name);
  // Tries a credential on the server's session door.
  static Reach reach(std::string_view server, const std::string& credential);
};

}  // namespace lumeda
