// Setting up the session: the lines it starts with, the settled workspace
// and agent, the main conversation, and the defaults saved for next time.

#include "base/LumedaException.h"
#include "base/Text.h"
#include "base/Version.h"
#include "client/Modes.h"
#include "session/Connection.h"
#include "session/Interactive.h"

namespace lumeda {

std::string Interactive::modeLabel() const {
  auto conversation = this->conversation();
  return modeLabel(*theme_, conversation ? conversation->mode() : "");
}

std::string Interactive::modeLabel(const Theme& theme, const std::string& mode) {
  if (mode == Modes::AUTO) return theme.success("auto");
  if (mode == Modes::ASK) return theme.warning("ask");
  return theme.accent("plan");
}

void Interactive::setUp() {
  const Theme& t = *theme_;
  const std::shared_ptr<const Config> config = this->config();
  say(t.accent(t.bold("Lumeda Shell")) +
      t.muted(" " + Version::VERSION() + " · " + Text::safe(client_->server()) +
              (config->user ? " as " + Text::safe(*config->user) : "")));

  if (std::optional<Compatibility> check = api_->compatibility(); check && !check->compatible())
    throw LumedaException(check->reason().value_or("This server does not take this client."));

  std::optional<Workspace> workspace = Connection::workspace(
      *api_, *config, wanted_.workspace, [this](const std::vector<Workspace>& several) {
        std::optional<Workspace> chosen =
            chooseFrom("Workspaces", several, 0, std::nullopt,
                       [](const Workspace& w) { return Text::safeRow(w.name()); });
        if (!chosen) throw LumedaException("No workspace chosen.");
        return chosen;
      });
  if (!workspace) throw LumedaException("No workspace chosen.");

  cachedAgents.clear();
  for (Agent& agent : api_->agents(workspace->id()))
    if (agent.enabled()) cachedAgents.push_back(std::move(agent));
  const std::string workspaceId = workspace->id();
  std::optional<Agent> agent = Connection::agent(cachedAgents, *config, wanted_.agent,
                                                 [this, workspaceId] { return api_->chats(workspaceId); });

  setConversation(std::make_shared<Conversation>(*api_, *workspace, agent, config->mode));
  remember();

  say(t.muted("Workspace ") + t.text(Text::safeRow(workspace->name())) + t.muted(" · agent ") +
      t.text(agent ? Text::safeRow(agent->name()) : std::string("the one you last talked to")) +
      t.muted(" · mode ") + modeLabel());
  say(t.muted("/help for commands · @agent to ask another agent · " + keyName(DETAILS) +
              " expands thoughts and tool calls · " + keyName(SESSIONS) + " sessions · " +
              pasteKey() +
              " pastes a picture · Shift+Tab switches mode · Ctrl+C interrupts · Ctrl+D quits"));

}

void Interactive::remember() {
  auto c = conversation();
  if (!c || c->personalCoder()) return;
  const Workspace workspace = c->workspace();
  const std::optional<Agent> agent = c->agent();
  const std::string mode = c->mode();
  Config saved = store_->update([&](const Config& now) {
    return now.copy([&](Config& next) {
      next.workspaceId = workspace.id();
      next.workspace = workspace.name();
      next.agentId = agent ? std::optional<std::string>(agent->id()) : std::nullopt;
      next.agent = agent ? std::optional<std::string>(agent->name()) : std::nullopt;
      next.mode = mode;
    });
  });
  setConfig(std::move(saved));
}

void Interactive::showMain() {
  {
    std::lock_guard guard(viewLock);
    reading.store(nullptr);
    viewing.store(std::make_shared<const std::string>());
    viewed.store(nullptr);
  }
  if (auto region = region_) {
    region->setFocused(false);
    region->setFocusDetail({});
    region->focusPhase(std::nullopt, std::nullopt, std::nullopt);
  }
  repaint();
  footer();
}

}  // namespace lumeda
