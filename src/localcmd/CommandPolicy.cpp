#include "localcmd/CommandPolicy.h"

#include <optional>

#include "base/Text.h"
#include "client/Modes.h"

namespace lumeda {

namespace {

// PCRE2's own description, without the offset our wrapper puts in front.
std::string description(const RegexError& e) {
  std::string what = e.what();
  if (what.starts_with("Bad pattern at ")) {
    if (size_t colon = what.find(": "); colon != std::string::npos) return what.substr(colon + 2);
  }
  return what;
}

void compile(const std::vector<std::string>& patterns, std::string_view list,
             std::vector<CommandPolicy::Rule>& rules, std::vector<std::string>& problems) {
  for (size_t i = 0; i < patterns.size(); ++i) {
    try {
      // Unicode word characters, so that "\b" after a non-ASCII letter (as
      // in a proposed rule) is a boundary the way the person reads it.
      rules.emplace_back(patterns[i], std::make_shared<const Regex>(patterns[i], Regex::UCP));
    } catch (const RegexError& e) {
      problems.push_back("commands." + std::string(list) + "[" + std::to_string(i) + "] \"" +
                         patterns[i] + "\" is not a regular expression (" + description(e) +
                         "); it is skipped.");
    }
  }
}

// A search that hits the match limit counts as whatever keeps the person in
// control: a deny or ask rule as found, an allow rule as not found.
bool found(const Regex& regex, std::string_view command, bool onFailure) {
  try {
    return regex.contains(command);
  } catch (const RegexError&) {
    return onFailure;
  }
}

const CommandPolicy::Rule* first(const std::vector<CommandPolicy::Rule>& rules,
                                 std::string_view command, bool onFailure) {
  for (const CommandPolicy::Rule& rule : rules)
    if (found(*rule.second, command, onFailure)) return &rule;
  return nullptr;
}

}  // namespace

const Regex& CommandPolicy::ELEVATION() {
  // A backquote opens a command substitution just as "$(" does, so a
  // program name right after one is as much a command of its own.
  static const Regex regex("(^|[;&|\\n(`]|&&|\\|\\||\\$\\()\\s*(sudo|su|doas|runas|pkexec)(\\s|$)",
                           Regex::CASELESS);
  return regex;
}

const Regex& CommandPolicy::RUN_AS() {
  static const Regex regex("(?i)-Verb\\s+RunAs\\b");
  return regex;
}

bool CommandPolicy::elevates(std::string_view command) {
  return found(ELEVATION(), command, true) || found(RUN_AS(), command, true) ||
         elevatingWord(command);
}

bool CommandPolicy::elevatingWord(std::string_view command) {
  // The pattern only sees a program name where a command starts, but a shell
  // reaches the same program through "\sudo", "/usr/bin/sudo", "env sudo",
  // "X=1 sudo", "sh -c 'sudo id'" and many more spellings. Asking once too
  // often ("echo sudo") is the safe side, so any word naming one counts.
  auto names = [](const std::string& word) {
    std::string_view name = word;
    if (size_t slash = name.rfind('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name.size() > 6) return false;
    std::string lowered = Text::lower(name);
    return lowered == "sudo" || lowered == "su" || lowered == "doas" || lowered == "runas" ||
           lowered == "pkexec";
  };
  static constexpr std::string_view separators = " \t\n\r\v\f;&|'\"`(){}=";
  std::string word;
  for (size_t i = 0; i < command.size(); ++i) {
    char c = command[i];
    bool substitution = c == '$' && i + 1 < command.size() && command[i + 1] == '(';
    if (separators.find(c) != std::string_view::npos || substitution) {
      if (names(word)) return true;
      word.clear();
    } else if (c != '\\') {
      word += c;
    }
  }
  return names(word);
}

bool CommandPolicy::compound(std::string_view command) {
  return command.find_first_of(";&|\n\r(`") != std::string_view::npos ||
         command.find("$(") != std::string_view::npos;
}

CommandPolicy::CommandPolicy(const CommandRules& rules) {
  // Make the shared patterns before any command thread needs them.
  ELEVATION();
  RUN_AS();
  compile(rules.deny(), "deny", deny_, problems_);
  compile(rules.ask(), "ask", ask_, problems_);
  compile(rules.allow(), "allow", allow_, problems_);
}

Decision CommandPolicy::decide(const std::string& command, bool dangerous,
                               std::string_view mode) const {
  if (const Rule* r = first(deny_, command, true))
    return {Verdict::DENY, "Your rules forbid this command.", r->first};
  if (const Rule* r = first(ask_, command, true))
    return {Verdict::ASK, "It matches your ask rule " + r->first, r->first};
  if (Modes::approvalOf(mode) == "ask")
    return {Verdict::ASK, "Every command is asked about in " + std::string(mode) + " mode.",
            std::nullopt};

  auto risk = [&]() -> std::optional<Decision> {
    if (elevates(command)) return Decision{Verdict::ASK, "It runs with elevated rights.", std::nullopt};
    if (dangerous) return Decision{Verdict::ASK, "The agent marked it dangerous.", std::nullopt};
    return std::nullopt;
  };
  // An allow rule written for one program must not wave through whatever is
  // chained after it ("git status; sudo rm ..."), so for compound commands
  // the risk checks come first.
  bool chained = compound(command);
  if (chained) {
    if (auto d = risk()) return *d;
  }
  if (const Rule* r = first(allow_, command, false))
    return {Verdict::RUN, "Your allow rule " + r->first, r->first};
  if (!chained) {
    if (auto d = risk()) return *d;
  }
  return {Verdict::RUN, "Nothing asks about it.", std::nullopt};
}

std::string CommandPolicy::escape(std::string_view text) {
  static constexpr std::string_view special = "\\.[]{}()*+?^$|";
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (special.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string CommandPolicy::proposePattern(std::string_view command) {
  std::vector<std::string> pieces = Text::words(Text::trim(command));
  if (pieces.empty()) return "^$";

  static const Regex subCommand("[A-Za-z][A-Za-z0-9_.:-]*");
  static const Regex wordEnd("[\\p{L}\\p{Nd}_]$", Regex::UCP);
  const std::string& program = pieces[0];
  bool takeSub = pieces.size() > 1 && subCommand.matches(pieces[1]);
  const std::string& last = takeSub ? pieces[1] : program;
  // The last code point alone decides, so look only at it.
  size_t pos = 0, lastStart = 0;
  while (pos < last.size()) {
    lastStart = pos;
    Text::decode(last, pos);
  }
  std::string ending = wordEnd.contains(std::string_view(last).substr(lastStart)) ? "\\b" : "(?=\\s|$)";

  std::string out = "^" + escape(program);
  if (takeSub) out += "\\s+" + escape(pieces[1]);
  return out + ending;
}

}  // namespace lumeda
