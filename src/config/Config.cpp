#include "config/Config.h"

#include <algorithm>

#include "base/Text.h"

namespace lumeda {

const std::vector<std::string>& Config::THINKING() {
  static const std::vector<std::string> values = {"collapsed", "expanded", "hidden"};
  return values;
}

const std::vector<std::string>& Config::LINKS() {
  static const std::vector<std::string> values = {"auto", "osc8", "plain"};
  return values;
}

const std::vector<std::string>& Config::MODES() {
  static const std::vector<std::string> values = {"auto", "ask", "plan"};
  return values;
}

namespace {

// Text the Shell got from a terminal, the command line or a server's headers
// may hold bytes that are not UTF-8; written as they are, they would make a
// file that the next load refuses as not JSON.
std::string utf8(std::string_view text) {
  return Text::isValidUtf8(text) ? std::string(text) : Text::repairUtf8(text);
}

std::string oneOf(const std::optional<std::string>& value, const std::vector<std::string>& allowed,
                  const std::string& fallback) {
  if (value && std::find(allowed.begin(), allowed.end(), *value) != allowed.end()) return *value;
  return fallback;
}

TextMap textMap(const JsonNode& root, std::string_view name) {
  TextMap map;
  const JsonNode* m = member(root, name);
  if (!m || !m->is_object()) return map;
  for (auto it = m->begin(); it != m->end(); ++it)
    if (it.value().is_string()) map.put(it.key(), it.value().get<std::string>());
  return map;
}

// The map's keys are unique, so members go straight in, without the ordered
// map's search of every member before each one (quadratic for a large theme
// or cookie jar). Only a key that had to be repaired may meet another.
JsonNode objectOf(const TextMap::Entries& entries) {
  JsonNode o = Json::obj();
  auto& members = o.get_ref<JsonNode::object_t&>();
  members.reserve(entries.size());
  for (const auto& [k, v] : entries) {
    if (Text::isValidUtf8(k))
      members.emplace_back(k, utf8(v));
    else
      o[Text::repairUtf8(k)] = utf8(v);
  }
  return o;
}

JsonNode sortedObject(const TextMap& map) {
  TextMap::Entries entries = map.entries();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return objectOf(entries);
}

void putIf(JsonNode& o, const char* key, const std::optional<std::string>& value) {
  if (value) o[key] = utf8(*value);
}

}  // namespace

Config Config::fromJson(const JsonNode& root) {
  Config c;
  if (!root.is_object()) return c;
  c.server = str(root, "server");
  c.workspaceId = str(root, "workspaceId");
  c.workspace = str(root, "workspace");
  c.agentId = str(root, "agentId");
  c.agent = str(root, "agent");
  // A hand-edited "Ask" or " plan " must keep asking: reading it as the
  // default "auto" would run commands without asking.
  std::optional<std::string> mode = str(root, "mode");
  if (mode) mode = Text::lower(Text::trim(*mode));
  c.mode = oneOf(mode, MODES(), "auto");
  c.shell = str(root, "shell");
  c.commands = CommandRules::fromJson(member(root, "commands"));
  c.theme = textMap(root, "theme");
  c.token = str(root, "token");
  c.cookies = textMap(root, "cookies");
  c.user = str(root, "user");
  c.thinking = oneOf(str(root, "thinking"), THINKING(), "collapsed");
  c.links = oneOf(str(root, "links"), LINKS(), "auto");
  c.updates = boolOf(root, "updates").value_or(true);
  c.updateCheckedAt = longOf(root, "updateCheckedAt");
  c.updateLatest = str(root, "updateLatest");
  c.keys = textMap(root, "keys");
  return c;
}

JsonNode Config::toJson() const {
  JsonNode o = Json::obj();
  putIf(o, "server", server);
  putIf(o, "workspaceId", workspaceId);
  putIf(o, "workspace", workspace);
  putIf(o, "agentId", agentId);
  putIf(o, "agent", agent);
  o["mode"] = utf8(mode);
  putIf(o, "shell", shell);
  o["thinking"] = utf8(thinking);
  o["links"] = utf8(links);
  o["updates"] = updates;
  if (updateCheckedAt) o["updateCheckedAt"] = *updateCheckedAt;
  putIf(o, "updateLatest", updateLatest);
  o["commands"] = commands.toJson();
  o["theme"] = sortedObject(theme);
  if (!keys.empty()) o["keys"] = sortedObject(keys);
  putIf(o, "user", user);
  putIf(o, "token", token);
  if (!cookies.empty()) o["cookies"] = objectOf(cookies.entries());
  return o;
}

Config Config::copy(const std::function<void(Config&)>& change) const {
  Config c = *this;
  if (change) change(c);
  return c;
}

bool Config::signedIn() const { return server.has_value() && (token.has_value() || !cookies.empty()); }

}  // namespace lumeda
