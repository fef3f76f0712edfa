#pragma once
// /rules: the local-command rules as the policy applies them, where they
// are kept, and each rule the policy had to skip.

#include <string>
#include <vector>

#include "commands/CommandSession.h"
#include "commands/CommandRow.h"

namespace lumeda {

struct RulesDisplay {
  // /rules.
  static const CommandRow RULES;

  // The dialect the policy matches its patterns in.
  static constexpr std::string_view DIALECT = "PCRE2";

  static void showRules(CommandSession& session);
  static std::vector<std::string> lines(CommandSession& session);
};

}  // namespace lumeda
