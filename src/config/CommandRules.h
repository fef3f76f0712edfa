#pragma once
// The person's local-command rules as the configuration file holds them:
// regular expressions searched in a command, each list in file order. Which
// of them compile, and what they decide, is the command policy's business.

#include <string>
#include <vector>

#include "base/Json.h"

namespace lumeda {

class CommandRules {
 public:
  // Allow and deny empty, ask = the default ask patterns.
  CommandRules();
  CommandRules(std::vector<std::string> allow, std::vector<std::string> ask,
               std::vector<std::string> deny);

  // Destructive commands that are asked about unless the file names its own
  // ask list (an empty one included).
  static const std::vector<std::string>& DEFAULT_ASK();

  // Reads the value of the file's `commands` member (nullptr when absent).
  // A missing `allow`, `ask` or `deny` takes its default; a present one keeps
  // only its string elements, and is empty when it is not an array.
  static CommandRules fromJson(const JsonNode* commands);
  // {"allow": [...], "ask": [...], "deny": [...]}, every list written in full.
  JsonNode toJson() const;

  const std::vector<std::string>& allow() const { return allow_; }
  const std::vector<std::string>& ask() const { return ask_; }
  const std::vector<std::string>& deny() const { return deny_; }

  // A copy with one more allow rule at the end (a rule kept at an approval).
  CommandRules withAllow(std::string pattern) const;

  bool operator==(const CommandRules&) const = default;

 private:
  std::vector<std::string> allow_;
  std::vector<std::string> ask_;
  std::vector<std::string> deny_;
};

}  // namespace lumeda
