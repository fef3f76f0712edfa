#include "commands/LinkCommands.h"

#include "base/LumedaException.h"
#include "base/Text.h"
#include "config/SlashCommands.h"
#include "commands/CommandParts.h"
#include "session/Completions.h"

namespace lumeda {

namespace {

// A refusal's message without its closing full stop, so a sentence can go on after it.
std::string withoutStop(std::string message) {
  if (message.ends_with('.')) message.pop_back();
  return message;
}

}  // namespace

LinkCommands::LinkCommands(CommandSession& session) : session_(session) {}

void LinkCommands::open(const std::optional<std::string>& argument) {
  auto turn = session_.lastTurn();
  const Markdown::Found links = turn ? turn->links() : Markdown::Found{};
  if (links.empty()) throw LumedaException("The last answer had no links.");

  if (std::optional<int32_t> n =
          argument ? SlashCommands::wholeNumber(Text::trim(*argument)) : std::nullopt) {
    if (*n < 1 || static_cast<size_t>(*n) > links.size())
      throw LumedaException("There is no link " + std::to_string(*n) + "; the last answer had " +
                            std::to_string(links.size()) + ".");
    openLink(links[static_cast<size_t>(*n) - 1].second);
    return;
  }
  if (links.size() == 1) {
    openLink(links[0].second);
    return;
  }
  const Theme& t = session_.theme();
  for (size_t i = 0; i < links.size(); ++i) {
    const auto& [text, address] = links[i];
    session_.say("  " + t.accent(std::to_string(i + 1) + ".") + " " +
                 (text != address ? Text::safe(text) + " " : std::string()) +
                 t.muted(Text::safe(address)));
  }
  session_.say(t.muted("/open <n> opens one."));
}

void LinkCommands::openLink(const std::string& address) {
  try {
    session_.openAddress(address);
  } catch (const LumedaException& e) {
    // Shown as our own message: the address is made safe to print, the
    // opener's reason too.
    throw LumedaException("Could not open it: " + withoutStop(Text::safe(e.message())) +
                          ". The address: " + Text::safe(address));
  } catch (const std::exception& e) {
    throw LumedaException("Could not open it: " + withoutStop(Text::safe(e.what())) +
                          ". The address: " + Text::safe(address));
  }
  session_.say(session_.theme().muted("Opened ") + session_.links().link(address, address));
}

void LinkCommands::openInBrowser(const std::string& label, const std::string& path) {
  const std::string address = session_.links().absolute(path);
  bool opened = true;
  try {
    session_.openAddress(address);
  } catch (const std::exception&) {
    opened = false;
  }
  const Theme& t = session_.theme();
  session_.say(t.muted((opened ? "Opened " : "Open ") + Text::safe(label) + " in the browser: ") +
               session_.links().link(address, address,
                                     [&t](std::string_view text) { return t.accent(text); }));
}

void LinkCommands::webChat() {
  auto conversation = session_.conversation();
  auto chat = conversation ? conversation->chat() : std::nullopt;
  if (!chat) throw LumedaException("There is no chat yet: it starts with your first message.");
  openInBrowser("this chat", "/chat/" + chat->id());
}

void LinkCommands::webSession() {
  auto conversation = session_.conversation();
  const std::string workspace = conversation ? conversation->workspace().id() : "";
  if (auto viewed = session_.viewed()) {
    openInBrowser(viewed->agent() + "'s session log",
                  "/workspace/" + workspace + "/sessions/" + viewed->sessionId());
    return;
  }
  auto session = conversation ? conversation->llmSessionId() : std::nullopt;
  if (!session)
    throw LumedaException("There is no session yet: it starts with your first message.");
  openInBrowser("this conversation's session log",
                "/workspace/" + workspace + "/sessions/" + *session);
}

void LinkCommands::webAgentSettings() {
  auto conversation = session_.conversation();
  auto agent = conversation ? conversation->agent() : std::nullopt;
  if (!agent) throw LumedaException("No agent is chosen in this chat yet: /agent picks one.");
  openInBrowser(agent->name() + "'s settings", "/workspace/" + conversation->workspace().id() +
                                                   "/agents/" + agent->id() + "/settings");
}

namespace {

std::vector<Completion> linkNumbers(const CompletionAsk& ask) {
  std::vector<Completion> out;
  if (ask.firstArgument()) Completions::numbered(out, ask.sources.links());
  return out;
}

constexpr RowAlias WEB_CHAT_ALIASES[] = {{"lmdaweb-chat", 8}};
constexpr RowAlias WEB_SESSION_ALIASES[] = {{"lmdaweb-session", 9}};
constexpr RowAlias WEB_AGENT_SETTINGS_ALIASES[] = {{"lmdaweb-agent-settings", 10}};

}  // namespace

const CommandRow LinkCommands::OPEN{
    .name = "open",
    .hint = "<n>",
    .summary = "Open a link of the last answer in the browser",
    .whileWorking = 3,
    .complete = linkNumbers,
    .run = [](CommandParts& parts, const CommandRow::Argument& argument) {
      CommandParts::need(parts.links).open(argument);
    },
};

const CommandRow LinkCommands::WEB_CHAT{
    .name = "lmda-web-chat",
    .aliases = WEB_CHAT_ALIASES,
    .summary = "Open this chat in Lumeda in the browser",
    .whileWorking = 11,
    .run = [](CommandParts& parts, const CommandRow::Argument&) {
      CommandParts::need(parts.links).webChat();
    },
};

const CommandRow LinkCommands::WEB_SESSION{
    .name = "lmda-web-session",
    .aliases = WEB_SESSION_ALIASES,
    .summary = "Open this conversation's session log in the browser",
    .whileWorking = 12,
    .run = [](CommandParts& parts, const CommandRow::Argument&) {
      CommandParts::need(parts.links).webSession();
    },
};

const CommandRow LinkCommands::WEB_AGENT_SETTINGS{
    .name = "lmda-web-agent-settings",
    .aliases = WEB_AGENT_SETTINGS_ALIASES,
    .summary = "Open the agent's settings in the browser",
    .whileWorking = 13,
    .run = [](CommandParts& parts, const CommandRow::Argument&) {
      CommandParts::need(parts.links).webAgentSettings();
    },
};

}  // namespace lumeda
