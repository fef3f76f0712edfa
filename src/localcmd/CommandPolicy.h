#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/Regex.h"
#include "config/CommandRules.h"
#include "localcmd/Decision.h"

namespace lumeda {

// Decides whether a command an agent asks for runs at once, after the person
// approves it, or not at all. Built once from the person's rules and never
// changed, so any number of command threads may decide at the same time.
class CommandPolicy {
 public:
  // A rule as configured with its compiled pattern.
  using Rule = std::pair<std::string, std::shared_ptr<const Regex>>;

  explicit CommandPolicy(const CommandRules& rules);

  // One sentence for each configured pattern that did not compile.
  const std::vector<std::string>& problems() const { return problems_; }
  const std::vector<Rule>& deny() const { return deny_; }
  const std::vector<Rule>& ask() const { return ask_; }
  const std::vector<Rule>& allow() const { return allow_; }

  Decision decide(const std::string& command, bool dangerous, std::string_view mode) const;

  static const Regex& ELEVATION();
  static const Regex& RUN_AS();
  static bool elevates(std::string_view command);
  // Whether any word of the command, however quoted, escaped or prefixed with
  // a folder, names a program that raises privileges.
  static bool elevatingWord(std::string_view command);
  // Whether the command chains or nests other commands, so that a rule for
  // its first word says nothing about the rest.
  static bool compound(std::string_view command);
  static std::string escape(std::string_view text);
  static std::string proposePattern(std::string_view command);

 private:
  std::vector<std::string> problems_;
  std::vector<Rule> deny_;
  std::vector<Rule> ask_;
  std::vector<Rule> allow_;
};

}  // namespace lumeda
