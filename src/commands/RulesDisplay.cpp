#include "commands/RulesDisplay.h"

#include "base/Text.h"
#include "commands/CommandParts.h"

namespace lumeda {

void RulesDisplay::showRules(CommandSession& session) {
  for (const std::string& line : lines(session)) session.say(line);
}

std::vector<std::string> RulesDisplay::lines(CommandSession& session) {
  const Theme& t = session.theme();
  const CommandRules rules = session.config()->commands;
  std::vector<std::string> out;
  out.push_back(t.bold("Local command rules") +
                t.muted(" - " + std::string(DIALECT) +
                        " regular expressions found in the command line; first match wins."));
  const std::pair<std::string, const std::vector<std::string>*> lists[] = {
      {"deny", &rules.deny()}, {"ask", &rules.ask()}, {"allow", &rules.allow()}};
  for (const auto& [name, patterns] : lists) {
    out.push_back("  " + t.accent(name) + (patterns->empty() ? t.muted("  (none)") : ""));
    for (const std::string& pattern : *patterns) out.push_back("    " + t.code(Text::safe(pattern)));
  }
  out.push_back(t.muted(
      "Order: deny, ask, the ask mode, allow, then sudo and the agent's 'dangerous' are asked "
      "about. In " +
      Text::safe(session.store().path().string()) + "."));
  for (const std::string& problem : session.ruleProblems()) out.push_back(t.warning(Text::safe(problem)));
  return out;
}

const CommandRow RulesDisplay::RULES{
    .name = "rules",
    .summary = "Show the rules for local commands",
    .whileWorking = 10,
    .run = [](CommandParts& parts, const CommandRow::Argument&) {
      showRules(CommandParts::need(parts.session));
    },
};

}  // namespace lumeda
