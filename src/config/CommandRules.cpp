#include "config/CommandRules.h"

#include "base/Text.h"

namespace lumeda {

const std::vector<std::string>& CommandRules::DEFAULT_ASK() {
  static const std::vector<std::string> patterns = {
      R"(\brm\s+-[a-zA-Z]*r[a-zA-Z]*f)",
      R"(\brm\s+-[a-zA-Z]*f[a-zA-Z]*r)",
      R"(\bmkfs(\.\w+)?\b)",
      R"(\bdd\s+.*\bof=/dev/)",
      R"(\bdd\s+if=)",
      R"(>\s*/dev/(sd|nvme|hd|vd))",
      R"(\bshutdown\b|\breboot\b|\bpoweroff\b|\bhalt\b)",
      R"(\bgit\s+push\b.*--force|\bgit\s+push\b.*\s-f\b)",
      R"(\bgit\s+reset\s+--hard\b)",
      R"(\bchmod\s+-R\b|\bchown\s+-R\b)",
      R"((?i)\bRemove-Item\b.*-Recurse)",
      R"((?i)\bFormat-Volume\b|\bClear-Disk\b)",
      R"((?i)\brd\s+/s\b|\brmdir\s+/s\b|\bdel\s+/s\b)",
  };
  return patterns;
}

CommandRules::CommandRules() : ask_(DEFAULT_ASK()) {}

CommandRules::CommandRules(std::vector<std::string> allow, std::vector<std::string> ask,
                           std::vector<std::string> deny)
    : allow_(std::move(allow)), ask_(std::move(ask)), deny_(std::move(deny)) {}

namespace {

// Present (even as null or a non-array) means the file chose this list itself.
std::vector<std::string> listOr(const JsonNode* commands, std::string_view name,
                                const std::vector<std::string>& fallback) {
  if (!member(commands, name)) return fallback;
  return strings(commands, name);
}

}  // namespace

CommandRules CommandRules::fromJson(const JsonNode* commands) {
  if (!commands || !commands->is_object()) return CommandRules();
  return CommandRules(listOr(commands, "allow", {}), listOr(commands, "ask", DEFAULT_ASK()),
                      listOr(commands, "deny", {}));
}

JsonNode CommandRules::toJson() const {
  auto array = [](const std::vector<std::string>& items) {
    JsonNode a = Json::arr();
    // A rule typed at a terminal that is not UTF-8 is repaired, so that the
    // file it is saved in still reads back.
    for (const auto& s : items)
      a.push_back(Text::isValidUtf8(s) ? s : Text::repairUtf8(s));
    return a;
  };
  JsonNode o = Json::obj();
  o["allow"] = array(allow_);
  o["ask"] = array(ask_);
  o["deny"] = array(deny_);
  return o;
}

CommandRules CommandRules::withAllow(std::string pattern) const {
  CommandRules copy = *this;
  copy.allow_.push_back(std::move(pattern));
  return copy;
}

}  // namespace lumeda
