#include "commands/Switching.h"

#include <algorithm>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "commands/ChatHistory.h"
#include "config/SlashCommands.h"
#include "render/TurnRenderer.h"
#include "session/Connection.h"

namespace lumeda {

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::vector<Agent> enabledOf(std::vector<Agent> agents) {
  std::erase_if(agents, [](const Agent& a) { return !a.enabled(); });
  return agents;
}

// The first `count` code points of `text`.
std::string firstCodePoints(std::string_view text, size_t count) {
  size_t pos = 0;
  for (size_t n = 0; n < count && pos < text.size(); ++n) Text::decode(text, pos);
  return std::string(text.substr(0, pos));
}

template <class T, class Name>
std::optional<T> chosen(SwitchSession& session, const std::optional<std::string>& arg,
                        const std::string& title, const std::vector<T>& items, int32_t start,
                        const std::vector<std::string>& labels, Name name,
                        const std::string& refusal) {
  if (!arg) {
    std::optional<int32_t> index = session.choose(title, labels, start);
    if (!index || *index < 0 || static_cast<size_t>(*index) >= items.size()) return std::nullopt;
    return items[static_cast<size_t>(*index)];
  }
  std::optional<T> hit = SlashCommands::pick(items, *arg, name);
  if (!hit) throw LumedaException(refusal);
  return hit;
}

}  // namespace

Agent Switching::personalCoderEntry(bool connected) {
  return Agent(std::string(PERSONAL_CODER_ID), "My Personal Coder",
               connected ? "your own Personal Coder, connected now"
                         : "your own Personal Coder - not connected: start it with the Lumeda "
                           "channel",
               true, {}, {});
}

std::string Switching::agentLabel(const Theme& theme, const Agent& agent) {
  std::string label = theme.text(Text::safeRow(agent.name()));
  if (agent.description())
    label += theme.muted(" - " + Text::safeRow(TurnRenderer::oneLine(*agent.description())));
  return label;
}

std::string Switching::chatLabel(const Theme& theme, const Chat& chat) {
  std::string at = firstCodePoints(chat.lastMessageAt().value_or(""), 16);
  std::replace(at.begin(), at.end(), 'T', ' ');
  return Text::safeRow(chat.title()) +
         theme.muted(" · " + Text::safeRow(chat.agentName().value_or("")) + " · " + Text::safeRow(at));
}

std::vector<Chat> Switching::latest(std::vector<Chat> chats) {
  std::stable_sort(chats.begin(), chats.end(), [](const Chat& a, const Chat& b) {
    return a.lastMessageAt().value_or("") > b.lastMessageAt().value_or("");
  });
  if (chats.size() > CHATS_OFFERED) chats.erase(chats.begin() + CHATS_OFFERED, chats.end());
  return chats;
}

void Switching::agent(SwitchSession& session, const std::optional<std::string>& arg) {
  const std::shared_ptr<Conversation> conversation = session.conversation();
  const Theme& theme = session.theme();
  std::vector<Agent> enabled = enabledOf(session.api().agents(conversation->workspace().id()));
  session.setAgents(enabled);
  if (enabled.empty()) {
    session.say(theme.muted("This workspace has no agent; add one in Lumeda."));
    return;
  }

  std::vector<Agent> offered = enabled;
  const std::optional<PersonalCoderStatus> status = session.api().personalCoder();
  if (status && status->available()) offered.push_back(personalCoderEntry(status->connected()));

  int32_t start = 0;
  if (conversation->personalCoder()) {
    start = static_cast<int32_t>(offered.size()) - 1;
  } else {
    std::optional<std::string> current;
    if (auto a = conversation->agent()) current = a->id();
    else if (auto c = conversation->chat()) current = c->agentId();
    for (size_t i = 0; current && i < enabled.size(); ++i) {
      if (enabled[i].id() == *current) {
        start = static_cast<int32_t>(i);
        break;
      }
    }
  }

  std::vector<std::string> labels;
  for (const Agent& a : offered) labels.push_back(agentLabel(theme, a));
  std::optional<Agent> picked =
      chosen(session, arg, "Agent", offered, start, labels,
             [](const Agent& a) { return a.name(); },
             "No agent " + quoted(arg.value_or("")) + " here.");
  if (!picked) return;

  if (picked->id() == PERSONAL_CODER_ID) {
    conversation->choosePersonalCoder();
    const bool connected = status && status->connected();
    session.say(theme.muted("Agent ") + theme.text("My Personal Coder") +
                theme.muted(connected
                                ? " - your own Personal Coder answers here."
                                : " - it answers once your Personal Coder is started with the "
                                  "Lumeda channel."));
    session.footer();
    return;
  }
  conversation->choose(*picked);
  session.skills().reset();
  session.remember();
  session.say(theme.muted("Agent ") + theme.text(Text::safeRow(picked->name())));
  session.footer();
}

void Switching::workspace(SwitchSession& session, const std::optional<std::string>& arg) {
  const std::shared_ptr<Conversation> conversation = session.conversation();
  const Theme& theme = session.theme();
  Api& api = session.api();
  const std::vector<Workspace> workspaces = api.workspaces();
  session.workspaces().set(workspaces);

  const std::string currentId = conversation->workspace().id();
  int32_t start = 0;
  for (size_t i = 0; i < workspaces.size(); ++i) {
    if (workspaces[i].id() == currentId) {
      start = static_cast<int32_t>(i);
      break;
    }
  }
  std::vector<std::string> labels;
  for (const Workspace& w : workspaces) labels.push_back(theme.text(Text::safeRow(w.name())));
  std::optional<Workspace> picked =
      chosen(session, arg, "Workspace", workspaces, start, labels,
             [](const Workspace& w) { return w.name(); },
             "No workspace " + quoted(arg.value_or("")) + ".");
  if (!picked || picked->id() == currentId) return;

  // Everything the new workspace needs is fetched before anything changes,
  // so a refusal leaves the conversation whole in the old workspace.
  std::vector<Agent> agents = enabledOf(api.agents(picked->id()));
  const std::string workspaceId = picked->id();
  std::optional<Agent> agent = Connection::agent(
      agents, *session.config(), std::nullopt, [&api, workspaceId] { return api.chats(workspaceId); });

  conversation->setWorkspace(*picked);
  session.setAgents(std::move(agents));
  conversation->setAgent(std::move(agent));
  conversation->clear();
  session.dropSideChats();
  session.dropAttachments();
  session.skills().reset();
  session.remember();
  session.say(theme.muted("Workspace ") + theme.text(Text::safeRow(picked->name())) +
              theme.muted(" · a new conversation starts with your next message."));
  session.footer();
}

void Switching::resume(SwitchSession& session, const std::optional<std::string>& arg) {
  const std::shared_ptr<Conversation> conversation = session.conversation();
  const Theme& theme = session.theme();
  const std::vector<Chat> chats =
      latest(session.api().chats(conversation->workspace().id()));
  if (chats.empty()) {
    session.say(theme.muted("No earlier chats in this workspace."));
    return;
  }
  std::vector<std::string> labels;
  for (const Chat& c : chats) labels.push_back(chatLabel(theme, c));
  std::optional<Chat> picked =
      chosen(session, arg, "Chats", chats, 0, labels, [](const Chat& c) { return c.title(); },
             "No chat " + quoted(arg.value_or("")) + ".");
  if (!picked) return;

  // The history is fetched and printed before the conversation is touched.
  const std::vector<ThinkingBlock> blocks =
      ChatHistory::printHistory(session, session.api().messages(picked->id()));
  conversation->resume(*picked);
  if (picked->agentId()) {
    for (const Agent& a : session.agents()) {
      if (a.id() == *picked->agentId()) {
        conversation->setAgent(a);
        break;
      }
    }
  }
  session.forgetLastTurn(blocks.empty() ? std::vector<ThinkingBlock>{}
                                        : std::vector<ThinkingBlock>{blocks.back()});
  session.remember();
  session.say("");
  session.say(theme.muted("Continuing ") + theme.text(Text::safeRow(picked->title())));
  session.footer();
}

}  // namespace lumeda
