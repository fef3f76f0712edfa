#include "client/Api.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "base/Background.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "base/Version.h"

namespace lumeda {

namespace {

#define LUMEDA_CHAT_FIELDS                                                           \
  "id workspaceId title agentId agentName lastMessageAt createdAt spentInputTokens " \
  "spentOutputTokens spentCachedInputTokens mode llmSessionId reasoningEffort"

constexpr std::string_view WORKSPACES =
    "query Workspaces($page: Int, $size: Int) { workspaces(page: $page, size: $size) "
    "{ content { id name commandMarker commandMarkerDefault } } }";
constexpr std::string_view WORKSPACE =
    "query Workspace($id: ID!) { workspace(id: $id) { id name commandMarker commandMarkerDefault } "
    "}";
constexpr std::string_view WORKSPACE_AGENTS =
    "query WorkspaceAgents($workspaceId: ID!, $page: Int!, $size: Int!) { "
    "workspaceAgents(workspaceId: $workspaceId, page: $page, size: $size) "
    "{ content { id name description enabled skillCatalogs hiddenSkills } } }";
constexpr std::string_view CHAT_SESSIONS =
    "query ChatSessions($workspaceId: ID!) { chatSessions(workspaceId: $workspaceId) "
    "{ " LUMEDA_CHAT_FIELDS " } }";
constexpr std::string_view CHAT_SESSION =
    "query ChatSession($id: ID!) { chatSession(id: $id) { " LUMEDA_CHAT_FIELDS " } }";
constexpr std::string_view START_CHAT =
    "mutation StartChat($input: StartChatInput!) { startChat(input: $input) { " LUMEDA_CHAT_FIELDS
    " } }";
constexpr std::string_view CHOOSE_CHAT_AGENT =
    "mutation ChooseChatAgent($id: ID!, $agentId: ID!) { chooseChatAgent(id: $id, agentId: "
    "$agentId) { " LUMEDA_CHAT_FIELDS " } }";
constexpr std::string_view CHOOSE_CHAT_PERSONAL_CODER =
    "mutation ChooseChatPersonalCoder($id: ID!) { chooseChatPersonalCoder(id: $id) "
    "{ " LUMEDA_CHAT_FIELDS " } }";
constexpr std::string_view CHAT_EFFORT =
    "query ChatEffort($id: ID!) { chatSession(id: $id) { reasoningEffort reasoningEfforts } }";
constexpr std::string_view SET_CHAT_REASONING_EFFORT =
    "mutation SetChatReasoningEffort($id: ID!, $effort: String) { setChatReasoningEffort(id: $id, "
    "effort: $effort) { " LUMEDA_CHAT_FIELDS " } }";
constexpr std::string_view SET_CHAT_MODE =
    "mutation SetChatMode($id: ID!, $mode: ChatMode!) { setChatMode(id: $id, mode: $mode) "
    "{ " LUMEDA_CHAT_FIELDS " } }";
constexpr std::string_view CHAT_MESSAGES =
    "query ChatMessages($id: ID!) { chatMessages(id: $id) { role content thinking thinkingMillis "
    "at } }";
constexpr std::string_view PERSONAL_CODER =
    "query { personalCoderChat { available reason connected } }";

constexpr std::string_view SESSION =
    "query Session($id: ID!) { llmSession(id: $id) { id title active working agentDetails { agent "
    "} "
    "spent { inputTokens outputTokens cost } } }";
constexpr std::string_view FAMILY =
    "query Family($id: ID!) { llmSessionFamily(id: $id) { id title main depth active working } }";
constexpr std::string_view EVENTS =
    "query Events($sessionId: ID!, $size: Int, $ascending: Boolean) { llmSessionEvents(sessionId: "
    "$sessionId, page: 0, size: $size, ascending: $ascending) { content { kind actor content "
    "result "
    "millis } } }";
constexpr std::string_view WRITING =
    "query Writing($id: ID!) { llmSessionWriting(id: $id) { tool chars since promptTotal "
    "promptCached promptProcessed } }";
constexpr std::string_view QUESTIONS =
    "query Questions($id: ID!) { sessionRequests(sessionId: $id) { id kind askedBy question chosen "
    "multiple allowsText options { id label description } items { name description } } }";
constexpr std::string_view ANSWER =
    "mutation Answer($id: ID!, $option: String, $options: [String!], $text: String) { "
    "answerRequest(id: $id, option: $option, options: $options, text: $text) { id } }";
constexpr std::string_view POST_DURING_TURN =
    "mutation PostDuringTurn($id: ID!, $text: String!) { postChatMessageDuringTurn(id: $id, text: "
    "$text) }";
constexpr std::string_view POST_DURING_SESSION =
    "mutation PostDuringSession($id: ID!, $text: String!) { postSessionMessageDuringTurn(id: $id, "
    "text: $text) }";
constexpr std::string_view SKILL_CATALOGS =
    "query SkillCatalogs($workspaceId: ID!) { skillCatalogs(workspaceId: $workspaceId) { id name } "
    "}";
constexpr std::string_view WORKSPACE_SKILLS =
    "query WorkspaceSkills($workspaceId: ID!, $page: Int!, $size: Int!) { "
    "workspaceSkills(workspaceId: $workspaceId, page: $page, size: $size) "
    "{ content { key name description enabled catalogId } } }";
constexpr std::string_view PLUGIN_SKILL_CATALOGS =
    "query PluginSkillCatalogs { pluginSkillCatalogs { name plugin skills { name key description } "
    "} }";

static_assert(Api::CHAT_FIELDS == LUMEDA_CHAT_FIELDS);
#undef LUMEDA_CHAT_FIELDS

std::string required(const JsonNode& node, std::string_view name, std::string_view what) {
  auto value = str(node, name);
  if (!value)
    throw MalformedAnswer("The server's " + std::string(what) + " has no " + std::string(name) +
                          ".");
  return *value;
}

// A present value for an absent or null member only.
std::string textOr(const JsonNode* node, std::string_view name, std::string_view fallback) {
  return str(node, name).value_or(std::string(fallback));
}

std::optional<std::string> nonEmpty(std::optional<std::string> v) {
  if (v && v->empty()) return std::nullopt;
  return v;
}

constexpr std::string_view WORKSPACE_VOICE =
    "query WorkspaceVoice($id: ID!) { workspace(id: $id) { id transcriptionModelId speechModelId "
    "voicePauseEndsTurnMs voiceSpeechOverRoomPercent voiceUnattendedMicrophoneMs voiceBargeInMs "
    "voiceBargeInWhileThinking voiceSpeechChunking } }";
// For a server that does not know the voice fields.
constexpr std::string_view WORKSPACE_VOICE_SHORT =
    "query WorkspaceVoice($id: ID!) { workspace(id: $id) { id transcriptionModelId speechModelId } "
    "}";

constexpr std::string_view PICTURE_TOO_LARGE =
    "That picture is larger than 64 MiB, which the Shell does not fetch.";

bool isOk(int status) { return status >= 200 && status <= 299; }

// The refusal sentence of an answer outside 200 to 299.
void refuseUnlessOk(int status, std::string_view body) {
  if (isOk(status)) return;
  throw LumedaException(LumedaClient::refusalOf(status, Text::repairUtf8(body)), status);
}

JsonNode jsonBody(const Reply& reply, std::string_view what) {
  try {
    return reply.json();
  } catch (const JsonParseError& e) {
    throw MalformedAnswer("The " + std::string(what) + " answer is not JSON: " + e.what());
  }
}

bool isWebAddress(std::string_view u) {
  return u.starts_with("http://") || u.starts_with("https://");
}

// A decimal 64-bit integer with an optional sign and nothing around it.
std::optional<int64_t> decimal(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    if (text.starts_with('-')) return std::nullopt;
  }
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An address on another site, split into the origin (scheme, "://" and the
// raw authority) and the target (the raw path, "/" when empty, and "?" with
// the raw query when there is one); the fragment is dropped. Nothing when
// the address is not a valid URI.
struct SiteAddress {
  std::string origin;
  std::string target;
};

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Characters a URI may carry as they are, and well-formed percent escapes.
bool validUriText(std::string_view s, std::string_view also) {
  static constexpr std::string_view allowed = "-._~!$&'()*+,;=:@";
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '%') {
      if (i + 2 >= s.size() || !isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
      i += 2;
      continue;
    }
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && allowed.find(c) == std::string_view::npos &&
        also.find(c) == std::string_view::npos)
      return false;
  }
  return true;
}

std::optional<SiteAddress> siteAddress(std::string_view u) {
  const size_t schemeEnd = u.find("://");
  if (schemeEnd == std::string_view::npos) return std::nullopt;
  const std::string_view scheme = u.substr(0, schemeEnd);
  std::string_view rest = u.substr(schemeEnd + 3);
  const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authorityEnd);
  rest.remove_prefix(authorityEnd);
  if (const size_t hash = rest.find('#'); hash != std::string_view::npos) {
    if (!validUriText(rest.substr(hash + 1), "/?")) return std::nullopt;
    rest = rest.substr(0, hash);
  }
  const size_t question = rest.find('?');
  const std::string_view path = rest.substr(0, question);
  const std::optional<std::string_view> query =
      question == std::string_view::npos
          ? std::nullopt
          : std::optional<std::string_view>(rest.substr(question + 1));
  if (authority.empty() || !validUriText(authority, "[]") || !validUriText(path, "/") ||
      (query && !validUriText(*query, "/?")))
    return std::nullopt;
  SiteAddress site;
  site.origin = std::string(scheme) + "://" + std::string(authority);
  site.target = path.empty() ? "/" : std::string(path);
  if (query) site.target += "?" + std::string(*query);
  return site;
}

}  // namespace

JsonNode Api::vars(std::initializer_list<std::pair<std::string_view, Var>> pairs) {
  JsonNode out = Json::obj();
  for (const auto& [name, value] : pairs) out[std::string(name)] = value.node();
  return out;
}

// ---- mappings ----

Workspace Api::workspaceOf(const JsonNode& node) {
  std::string id = required(node, "id", "workspace");
  auto marker = nonEmpty(str(node, "commandMarker"));
  if (!marker) marker = nonEmpty(str(node, "commandMarkerDefault"));
  return Workspace(std::move(id), textOr(&node, "name", "workspace"), std::move(marker));
}

Agent Api::agentOf(const JsonNode& node) {
  std::string id = required(node, "id", "agent");
  return Agent(std::move(id), textOr(&node, "name", "agent"), str(node, "description"),
               boolOf(node, "enabled").value_or(true), strings(node, "skillCatalogs"),
               strings(node, "hiddenSkills"));
}

Chat Api::chatOf(const JsonNode& node) {
  std::string id = required(node, "id", "chat");
  return Chat(std::move(id), textOr(&node, "workspaceId", ""), textOr(&node, "title", "New chat"),
              str(node, "agentId"), str(node, "agentName"), str(node, "lastMessageAt"),
              longOf(node, "spentInputTokens").value_or(0),
              longOf(node, "spentOutputTokens").value_or(0),
              longOf(node, "spentCachedInputTokens").value_or(0), textOr(&node, "mode", "DEFAULT"),
              str(node, "llmSessionId"), str(node, "reasoningEffort"));
}

Message Api::messageOf(const JsonNode& node) {
  return Message(textOr(&node, "role", ""), textOr(&node, "content", ""), str(node, "thinking"),
                 longOf(node, "thinkingMillis"), str(node, "at"));
}

PersonalCoderStatus Api::personalCoderOf(const JsonNode* node) {
  return PersonalCoderStatus(boolOf(node, "available").value_or(false), str(node, "reason"),
                             boolOf(node, "connected").value_or(false));
}

Subagent Api::sessionOf(std::string_view sessionId, const JsonNode* node) {
  const JsonNode* spent = member(node, "spent");
  return Subagent(std::string(sessionId), textOr(member(node, "agentDetails"), "agent", "agent"),
                  textOr(node, "title", ""), boolOf(node, "active").value_or(false), 0,
                  longOf(spent, "inputTokens").value_or(0),
                  longOf(spent, "outputTokens").value_or(0), str(spent, "cost"),
                  boolOf(node, "working").value_or(false));
}

Subagent Api::memberOf(const JsonNode& m, const JsonNode* session) {
  std::string id = required(m, "id", "session family member");
  const JsonNode* spent = member(session, "spent");
  auto about = str(m, "title");
  if (!about) about = str(session, "title");
  auto active = boolOf(m, "active");
  if (!active) active = boolOf(session, "active");
  return Subagent(std::move(id), textOr(member(session, "agentDetails"), "agent", "agent"),
                  about.value_or(""), active.value_or(false), intOf(m, "depth").value_or(1),
                  longOf(spent, "inputTokens").value_or(0),
                  longOf(spent, "outputTokens").value_or(0), str(spent, "cost"),
                  boolOf(m, "working").value_or(false));
}

SessionLine Api::sessionLineOf(const JsonNode& node) {
  return SessionLine(textOr(&node, "kind", ""), str(node, "actor"), textOr(&node, "content", ""),
                     str(node, "result"), longOf(node, "millis"));
}

SessionWriting Api::sessionWritingOf(const JsonNode* node) {
  std::optional<int64_t> since;
  if (auto text = str(node, "since")) since = epochMillis(*text);
  return SessionWriting(str(node, "tool"), intOf(node, "chars").value_or(0), since,
                        longOf(node, "promptTotal"), longOf(node, "promptCached"),
                        longOf(node, "promptProcessed"));
}

PersonQuestion Api::questionOf(const JsonNode& node) {
  std::string id = required(node, "id", "question");
  std::vector<RequestOption> options;
  for (const auto& o : list(node, "options"))
    options.emplace_back(required(o, "id", "question option"), textOr(&o, "label", ""),
                         str(o, "description"));
  std::vector<std::string> items;
  for (const auto& i : list(node, "items")) {
    // The parts that are present, an empty one included, joined by " - ".
    std::string item;
    bool first = true;
    for (auto part : {str(i, "name"), str(i, "description")}) {
      if (!part) continue;
      if (!first) item += " - ";
      item += *part;
      first = false;
    }
    items.push_back(std::move(item));
  }
  return PersonQuestion(std::move(id), textOr(&node, "kind", ""), str(node, "askedBy"),
                        textOr(&node, "question", ""), std::move(options), std::move(items),
                        boolOf(node, "multiple").value_or(false),
                        boolOf(node, "allowsText").value_or(false));
}

Attachment Api::attachmentOf(const JsonNode& node, std::string_view name, int64_t sizeBytes) {
  std::optional<int64_t> id;
  const JsonNode* idNode = member(node, "id");
  if (idNode && idNode->is_number()) {
    id = longOf(node, "id");
  } else if (auto text = str(node, "id")) {
    id = decimal(*text);
  }
  if (!id) throw MalformedAnswer("The server's attachment has no usable id.");
  return Attachment(*id, textOr(&node, "filename", name), str(node, "contentType"),
                    longOf(node, "sizeBytes").value_or(sizeBytes));
}

VoiceSettings Api::voiceSettingsOf(const JsonNode& node) {
  return VoiceSettings(
      str(node, "transcriptionModelId"), str(node, "speechModelId"),
      intOf(node, "voicePauseEndsTurnMs"), intOf(node, "voiceSpeechOverRoomPercent"),
      intOf(node, "voiceUnattendedMicrophoneMs"), intOf(node, "voiceBargeInMs"),
      boolOf(node, "voiceBargeInWhileThinking"), textOr(&node, "voiceSpeechChunking", "SENTENCE"));
}

namespace {

bool digitsAt(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

bool leapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int y, int m) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && leapYear(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
int64_t daysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

}  // namespace

std::optional<int64_t> Api::epochMillis(std::string_view s) {
  // yyyy-MM-ddTHH:mm[:ss[.fraction]] followed by Z or +hh:mm[:ss] / -hh:mm[:ss]
  int year, month, day, hour, minute, second = 0;
  if (!digitsAt(s, 0, 4, year) || s.size() < 16 || s[4] != '-' || !digitsAt(s, 5, 2, month) ||
      s[7] != '-' || !digitsAt(s, 8, 2, day) || (s[10] != 'T' && s[10] != 't') ||
      !digitsAt(s, 11, 2, hour) || s[13] != ':' || !digitsAt(s, 14, 2, minute))
    return std::nullopt;
  size_t pos = 16;
  int64_t nanos = 0;
  if (pos < s.size() && s[pos] == ':') {
    if (!digitsAt(s, pos + 1, 2, second)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && s[pos] == '.') {
      ++pos;
      size_t start = pos;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 9) {
        nanos = nanos * 10 + (s[pos] - '0');
        ++pos;
      }
      if (pos == start) return std::nullopt;
      for (size_t k = pos - start; k < 9; ++k) nanos *= 10;
    }
  }
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59)
    return std::nullopt;
  if (pos >= s.size()) return std::nullopt;
  int offsetSeconds = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    int sign = s[pos] == '-' ? -1 : 1;
    int oh, om, os = 0;
    if (!digitsAt(s, pos + 1, 2, oh) || pos + 3 >= s.size() || s[pos + 3] != ':' ||
        !digitsAt(s, pos + 4, 2, om))
      return std::nullopt;
    pos += 6;
    if (pos < s.size() && s[pos] == ':') {
      if (!digitsAt(s, pos + 1, 2, os)) return std::nullopt;
      pos += 3;
    }
    if (oh > 18 || om > 59 || os > 59 || oh * 3600 + om * 60 + os > 18 * 3600) return std::nullopt;
    offsetSeconds = sign * (oh * 3600 + om * 60 + os);
  } else {
    return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;
  int64_t seconds =
      daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offsetSeconds;
  return seconds * 1000 + nanos / 1'000'000;
}

bool Api::withinReach(const Skill& skill, const std::optional<Agent>& agent) {
  if (!agent) return !skill.plugin() || skill.catalog() == BUILT_IN_SKILLS;
  const auto& catalogs = agent->skillCatalogs();
  const auto& hidden = agent->hiddenSkills();
  bool catalogOk = skill.catalog() == BUILT_IN_SKILLS ||
                   std::find(catalogs.begin(), catalogs.end(), skill.catalog()) != catalogs.end();
  return catalogOk && std::find(hidden.begin(), hidden.end(), skill.key()) == hidden.end();
}

// Repaired first: bytes that are no UTF-8 compare as U+FFFD.
std::string Api::keyOf(std::string_view key) { return Text::caseless(Text::repairUtf8(key)); }

// ---- workspaces, agents and chats ----

std::vector<Workspace> Api::workspaces() {
  JsonNode data = client_.graphql(WORKSPACES, vars({{"page", 0}, {"size", PAGE_SIZE}}));
  std::vector<Workspace> out;
  for (const auto& w : list(member(data, "workspaces"), "content")) out.push_back(workspaceOf(w));
  return out;
}

std::optional<Workspace> Api::workspace(std::string_view id) {
  JsonNode data = client_.graphql(WORKSPACE, vars({{"id", id}}));
  const JsonNode* w = member(data, "workspace");
  if (!w || w->is_null()) return std::nullopt;
  return workspaceOf(*w);
}

std::vector<Agent> Api::agents(std::string_view workspaceId) {
  JsonNode data = client_.graphql(
      WORKSPACE_AGENTS, vars({{"workspaceId", workspaceId}, {"page", 0}, {"size", PAGE_SIZE}}));
  std::vector<Agent> out;
  for (const auto& a : list(member(data, "workspaceAgents"), "content")) out.push_back(agentOf(a));
  return out;
}

std::vector<Chat> Api::chats(std::string_view workspaceId) {
  JsonNode data = client_.graphql(CHAT_SESSIONS, vars({{"workspaceId", workspaceId}}));
  std::vector<Chat> out;
  for (const auto& c : list(data, "chatSessions")) out.push_back(chatOf(c));
  return out;
}

std::optional<Chat> Api::chat(std::string_view chatId) {
  JsonNode data = client_.graphql(CHAT_SESSION, vars({{"id", chatId}}));
  const JsonNode* c = member(data, "chatSession");
  if (!c || c->is_null()) return std::nullopt;
  return chatOf(*c);
}

Chat Api::mutateChat(std::string_view document, const JsonNode& variables, std::string_view root) {
  JsonNode data = client_.graphql(document, variables);
  const JsonNode* c = member(data, root);
  if (!c || c->is_null())
    throw MalformedAnswer("The server's answer has no " + std::string(root) + ".");
  return chatOf(*c);
}

Chat Api::startChat(std::string_view workspaceId, const std::optional<std::string>& agentId) {
  JsonNode input = Json::obj();
  input["workspaceId"] = std::string(workspaceId);
  input["openedIn"] = std::string(ORIGIN);
  if (agentId) input["agentId"] = *agentId;
  JsonNode variables = Json::obj();
  variables["input"] = input;
  try {
    return mutateChat(START_CHAT, variables, "startChat");
  } catch (const LumedaException& e) {
    // Older servers do not know where a chat was opened; they say so by
    // naming the field, and the chat is started without it.
    if (e.message().find("openedIn") == std::string::npos) throw;
  }
  variables["input"].erase("openedIn");
  startedWithoutOrigin_.store(true);
  return mutateChat(START_CHAT, variables, "startChat");
}

Chat Api::chooseAgent(std::string_view chatId, std::string_view agentId) {
  return mutateChat(CHOOSE_CHAT_AGENT, vars({{"id", chatId}, {"agentId", agentId}}),
                    "chooseChatAgent");
}

Chat Api::choosePersonalCoder(std::string_view chatId) {
  return mutateChat(CHOOSE_CHAT_PERSONAL_CODER, vars({{"id", chatId}}), "chooseChatPersonalCoder");
}

std::optional<PersonalCoderStatus> Api::personalCoder() {
  try {
    JsonNode data = client_.graphql(PERSONAL_CODER);
    const JsonNode* status = member(data, "personalCoderChat");
    if (!status) return std::nullopt;
    return personalCoderOf(status);
  } catch (...) {
    // /agent simply offers no Personal Coder when the server cannot tell.
    Background::ignoreFailure(std::current_exception());
    return std::nullopt;
  }
}

std::vector<std::string> Api::efforts(std::string_view chatId) {
  JsonNode data = client_.graphql(CHAT_EFFORT, vars({{"id", chatId}}));
  return strings(member(data, "chatSession"), "reasoningEfforts");
}

Chat Api::setEffort(std::string_view chatId, const std::optional<std::string>& effort) {
  return mutateChat(SET_CHAT_REASONING_EFFORT, vars({{"id", chatId}, {"effort", effort}}),
                    "setChatReasoningEffort");
}

Chat Api::setMode(std::string_view chatId, std::string_view mode) {
  return mutateChat(SET_CHAT_MODE, vars({{"id", chatId}, {"mode", mode}}), "setChatMode");
}

std::vector<Message> Api::messages(std::string_view chatId) {
  JsonNode data = client_.graphql(CHAT_MESSAGES, vars({{"id", chatId}}));
  std::vector<Message> out;
  for (const auto& m : list(data, "chatMessages")) out.push_back(messageOf(m));
  return out;
}

// ---- REST ----

std::optional<Compatibility> Api::compatibility() {
  try {
    Reply reply =
        client_.get("/api/client/compatibility?client=" + LumedaClient::encode(Version::VERSION()));
    if (!isOk(reply.status)) return std::nullopt;
    JsonNode body = reply.json();
    return Compatibility(boolOf(body, "compatible").value_or(true), str(body, "reason"));
  } catch (...) {
    // A server that cannot answer is not a reason to keep the person out.
    Background::ignoreFailure(std::current_exception());
    return std::nullopt;
  }
}

std::optional<JsonNode> Api::me() {
  Reply reply = client_.get("/api/session");
  if (!isOk(reply.status)) return std::nullopt;
  return jsonBody(reply, "session");
}

std::optional<JsonNode> Api::signedInSession() {
  Reply reply = client_.get("/api/session");
  if (reply.status == 401 || reply.status == 403) return std::nullopt;
  refuseUnlessOk(reply.status, reply.body);
  return jsonBody(reply, "session");
}

void Api::interrupt(std::string_view chatId) {
  client_.post("/api/chats/" + LumedaClient::segment(chatId) + "/interrupt");
}

// ---- model sessions, questions, skills ----

std::optional<Subagent> Api::session(std::string_view sessionId) {
  try {
    JsonNode data = client_.graphql(SESSION, vars({{"id", sessionId}}));
    const JsonNode* s = member(data, "llmSession");
    if (!s) return std::nullopt;
    return sessionOf(sessionId, s);
  } catch (...) {
    // Polled from background threads: a server that is away stays quiet.
    Background::ignoreFailure(std::current_exception());
    return std::nullopt;
  }
}

std::vector<Subagent> Api::subagents(std::string_view sessionId) {
  JsonNode family = client_.graphql(FAMILY, vars({{"id", sessionId}}));
  std::vector<Subagent> out;
  for (const auto& m : list(family, "llmSessionFamily")) {
    if (boolOf(m, "main").value_or(false)) continue;
    auto id = str(m, "id");
    if (id && *id == sessionId) continue;
    std::string memberId = required(m, "id", "session family member");
    std::optional<JsonNode> session;
    try {
      JsonNode data = client_.graphql(SESSION, vars({{"id", memberId}}));
      if (const JsonNode* s = member(data, "llmSession")) session = *s;
    } catch (...) {
      // A member whose totals cannot be read is still listed, with fewer figures.
      Background::ignoreFailure(std::current_exception());
    }
    out.push_back(memberOf(m, session ? &*session : nullptr));
  }
  return out;
}

std::vector<SessionLine> Api::sessionLines(std::string_view sessionId, int32_t size) {
  JsonNode variables = Json::obj();
  variables["sessionId"] = std::string(sessionId);
  variables["size"] = size;
  variables["ascending"] = true;
  JsonNode data = client_.graphql(EVENTS, variables);
  std::vector<SessionLine> out;
  for (const auto& e : list(member(data, "llmSessionEvents"), "content"))
    out.push_back(sessionLineOf(e));
  return out;
}

std::optional<SessionWriting> Api::sessionWriting(std::string_view sessionId) {
  try {
    JsonNode data = client_.graphql(WRITING, vars({{"id", sessionId}}));
    const JsonNode* w = member(data, "llmSessionWriting");
    if (!w) return std::nullopt;
    return sessionWritingOf(w);
  } catch (...) {
    // Polled while a session is followed: a server that is away stays quiet.
    Background::ignoreFailure(std::current_exception());
    return std::nullopt;
  }
}

std::vector<PersonQuestion> Api::openQuestions(std::string_view sessionId) {
  try {
    JsonNode data = client_.graphql(QUESTIONS, vars({{"id", sessionId}}));
    std::vector<PersonQuestion> out;
    for (const auto& q : list(data, "sessionRequests")) {
      const JsonNode* chosen = member(q, "chosen");
      if (chosen && !chosen->is_null()) continue;
      out.push_back(questionOf(q));
    }
    return out;
  } catch (...) {
    // Asked after every turn: no questions is the quiet answer to any trouble.
    Background::ignoreFailure(std::current_exception());
    return {};
  }
}

void Api::answerQuestion(std::string_view questionId, const std::vector<std::string>& chosen,
                         const std::optional<std::string>& text, bool multiple) {
  JsonNode variables = Json::obj();
  variables["id"] = std::string(questionId);
  if (multiple) {
    JsonNode options = Json::arr();
    for (const auto& id : chosen) options.push_back(id);
    variables["options"] = options;
  } else if (!chosen.empty()) {
    variables["option"] = chosen.front();
  }
  if (text) variables["text"] = *text;
  client_.graphql(ANSWER, variables);
}

void Api::postDuringTurn(std::string_view chatId, std::string_view text) {
  client_.graphql(POST_DURING_TURN, vars({{"id", chatId}, {"text", text}}));
}

bool Api::postDuringSession(std::string_view sessionId, std::string_view text) {
  JsonNode data = client_.graphql(POST_DURING_SESSION, vars({{"id", sessionId}, {"text", text}}));
  return boolOf(data, "postSessionMessageDuringTurn").value_or(false);
}

std::vector<Skill> Api::skills(std::string_view workspaceId, const std::optional<Agent>& agent) {
  std::unordered_map<std::string, std::string> catalogNames;
  try {
    JsonNode data = client_.graphql(SKILL_CATALOGS, vars({{"workspaceId", workspaceId}}));
    for (const auto& c : list(data, "skillCatalogs")) {
      std::string id = required(c, "id", "skill catalog");
      catalogNames.emplace(std::move(id), textOr(&c, "name", ""));
    }
  } catch (...) {
    // Without catalog names the workspace skills still list, unnamed.
    Background::ignoreFailure(std::current_exception());
    catalogNames.clear();
  }

  std::vector<Skill> all;
  JsonNode data = client_.graphql(
      WORKSPACE_SKILLS, vars({{"workspaceId", workspaceId}, {"page", 0}, {"size", PAGE_SIZE}}));
  for (const auto& s : list(member(data, "workspaceSkills"), "content")) {
    if (boolOf(s, "enabled") == std::optional<bool>(false)) continue;
    auto key = str(s, "key");
    if (!key) continue;
    std::string catalog;
    if (auto catalogId = str(s, "catalogId")) {
      auto it = catalogNames.find(*catalogId);
      if (it != catalogNames.end()) catalog = it->second;
    }
    all.emplace_back(*key, textOr(&s, "name", ""), str(s, "description"), catalog, std::nullopt);
  }

  try {
    JsonNode plugins = client_.graphql(PLUGIN_SKILL_CATALOGS);
    for (const auto& c : list(plugins, "pluginSkillCatalogs")) {
      for (const auto& s : list(c, "skills")) {
        auto key = str(s, "key");
        if (!key) continue;
        all.emplace_back(*key, textOr(&s, "name", ""), str(s, "description"),
                         textOr(&c, "name", ""), str(c, "plugin"));
      }
    }
  } catch (...) {
    // Plugin skills are extras: those read so far are kept.
    Background::ignoreFailure(std::current_exception());
  }

  std::vector<Skill> out;
  std::set<std::string> seen;
  for (auto& skill : all) {
    if (!withinReach(skill, agent)) continue;
    if (!seen.insert(keyOf(skill.key())).second) continue;
    out.push_back(std::move(skill));
  }
  return out;
}

// ---- files, pictures, sound and voice ----

std::string Api::onServer(std::string_view address) const {
  const std::string& server = client_.server();
  if (address.starts_with(server)) address.remove_prefix(server.size());
  return std::string(address);
}

Attachment Api::kept(const Reply& reply, std::string_view name, int64_t sizeBytes) {
  refuseUnlessOk(reply.status, reply.body);
  JsonNode body = jsonBody(reply, "upload");
  const JsonNode* attachments = member(body, "attachments");
  if (!attachments || !attachments->is_array() || attachments->empty())
    throw LumedaException("The server kept nothing of " + std::string(name) + ".");
  return attachmentOf(attachments->front(), name, sizeBytes);
}

Attachment Api::upload(std::string_view workspaceId, const std::filesystem::path& file) {
  Reply reply =
      client_.upload("/api/workspaces/" + LumedaClient::segment(workspaceId) + "/attachments", "files", file);
  return kept(reply, file.filename().string(), 0);
}

Attachment Api::uploadPicture(std::string_view workspaceId, std::string_view fileName,
                              std::string_view type, std::string_view bytes) {
  Reply reply = client_.uploadBytes("/api/workspaces/" + LumedaClient::segment(workspaceId) + "/attachments",
                                    "files", fileName, type, bytes);
  return kept(reply, fileName, static_cast<int64_t>(bytes.size()));
}

Picture Api::picture(std::string_view address) {
  const std::string u = onServer(address);
  LumedaClient::Bytes reply;
  if (isWebAddress(u)) {
    auto site = siteAddress(u);
    if (!site) throw MalformedAnswer("The picture's address is not a valid URI: " + u);
    try {
      // A client of its own, without the token and cookies of the Lumeda
      // server, so that no sign-in ever goes to another site.
      LumedaClient other(site->origin, std::nullopt, {}, [](const LumedaClient::Cookies&) {});
      reply = other.bytes(site->target, std::nullopt, LumedaClient::BYTES_TIMEOUT,
                          OTHER_SITE_PICTURE_LIMIT);
    } catch (const std::invalid_argument&) {
      throw MalformedAnswer("The picture's address is not a valid URI: " + u);
    } catch (const BodyTooLarge&) {
      // Another site could send without end; the Shell holds pictures in memory.
      throw LumedaException(std::string(PICTURE_TOO_LARGE));
    }
  } else {
    reply = client_.bytes(u.starts_with('/') ? u : "/" + u);
  }
  refuseUnlessOk(reply.status, reply.bytes);

  std::optional<std::string> type = Pictures::sniff(reply.bytes);
  if (!type && reply.contentType) {
    std::string named = reply.contentType->substr(0, reply.contentType->find(';'));
    if (named.starts_with("image/")) type = std::move(named);
  }
  if (!type)
    throw LumedaException("That is not a picture (" + reply.contentType.value_or("no type given") +
                          ").");
  return Picture(std::move(reply.bytes), std::move(*type));
}

// The most bytes read of a sound or a spoken text: ten minutes of 48 kHz
// stereo WAV fit; past it the call ends with BodyTooLarge.
constexpr size_t AUDIO_BYTES_LIMIT = size_t{128} << 20;

Api::Audio Api::sound(std::string_view address) {
  const std::string u = onServer(address);
  if (isWebAddress(u))
    throw LumedaException("That sound is on another site, which the Shell does not fetch.");
  LumedaClient::Bytes reply = client_.bytes(u.starts_with('/') ? u : "/" + u, std::nullopt,
                                            LumedaClient::BYTES_TIMEOUT, AUDIO_BYTES_LIMIT);
  refuseUnlessOk(reply.status, reply.bytes);
  return Audio{std::move(reply.bytes), std::move(reply.contentType)};
}

Api::Audio Api::speak(std::string_view workspaceId, std::string_view text) {
  JsonNode body = Json::obj();
  body["text"] = Text::repairUtf8(text);
  LumedaClient::Bytes reply =
      client_.bytes("/api/workspaces/" + LumedaClient::segment(workspaceId) + "/speech", body,
                    LumedaClient::BYTES_TIMEOUT, AUDIO_BYTES_LIMIT);
  refuseUnlessOk(reply.status, reply.bytes);
  return Audio{std::move(reply.bytes), std::move(reply.contentType)};
}

std::string Api::transcribe(std::string_view workspaceId, std::string_view wav) {
  Reply reply = client_.uploadBytes("/api/workspaces/" + LumedaClient::segment(workspaceId) + "/transcription",
                                    "audio", "speech.wav", "audio/wav", wav);
  refuseUnlessOk(reply.status, reply.body);
  return str(jsonBody(reply, "transcription"), "text").value_or("");
}

VoiceSettings Api::voiceSettings(std::string_view workspaceId) {
  JsonNode data;
  try {
    data = client_.graphql(WORKSPACE_VOICE, vars({{"id", workspaceId}}));
  } catch (const LumedaException& e) {
    // A server older than the voice settings names the field it does not
    // know; the two model ids are all it can tell.
    if (Text::lower(e.message()).find("voice") == std::string::npos) throw;
    data = client_.graphql(WORKSPACE_VOICE_SHORT, vars({{"id", workspaceId}}));
  }
  const JsonNode* workspace = member(data, "workspace");
  if (!workspace || workspace->is_null())
    throw LumedaException("This workspace could not be read.");
  return voiceSettingsOf(*workspace);
}

}  // namespace lumeda
