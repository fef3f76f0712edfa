#pragma once
// Everything the Shell remembers between runs, as one value. A change is a
// changed copy, saved at once through the ConfigStore; nothing else writes
// the file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/Json.h"
#include "config/CommandRules.h"
#include "config/TextMap.h"

namespace lumeda {

struct Config {
  std::optional<std::string> server;
  std::optional<std::string> workspaceId;
  std::optional<std::string> workspace;
  std::optional<std::string> agentId;
  std::optional<std::string> agent;
  std::string mode = "auto";
  std::optional<std::string> shell;
  CommandRules commands;
  TextMap theme;
  std::optional<std::string> token;
  TextMap cookies;
  std::optional<std::string> user;
  std::string thinking = "collapsed";
  std::string links = "auto";
  bool updates = true;
  std::optional<int64_t> updateCheckedAt;
  std::optional<std::string> updateLatest;
  TextMap keys;

  static const std::vector<std::string>& THINKING();
  static const std::vector<std::string>& LINKS();
  // The approval modes the file accepts, in their cycling order.
  static const std::vector<std::string>& MODES();

  // Never fails on content: absent, null, unknown or wrongly typed values
  // fall back to the field's default.
  static Config fromJson(const JsonNode& root);
  JsonNode toJson() const;

  // A copy with the fields that `change` sets replaced.
  Config copy(const std::function<void(Config&)>& change) const;

  // A server and either a token (an empty one counts) or session cookies.
  bool signedIn() const;

  bool operator==(const Config&) const = default;
};

}  // namespace lumeda
