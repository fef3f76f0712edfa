#include "commands/Information.h"

#include "base/Formats.h"
#include "base/Text.h"
#include "base/Version.h"
#include "clipboard/Clipboards.h"
#include "session/Interactive.h"
#include "commands/CommandParts.h"
#include "clipboard/SessionClipboard.h"

namespace lumeda {

void Information::usage(Interactive& session, const NumberStyle& style) {
  auto conversation = session.conversation();
  if (conversation) conversation->refresh();
  auto chat = conversation ? conversation->chat() : std::nullopt;
  const Theme& theme = session.theme();
  if (!chat) {
    session.say(theme.muted("Nothing said yet in this conversation."));
    return;
  }
  for (const std::string& line :
       usageLines(chat->title(), conversation->usage(), conversation->effort(), theme, style))
    session.say(line);
}

std::vector<std::string> Information::usageLines(const std::string& title, const Usage& usage,
                                                 const std::optional<std::string>& effort,
                                                 const Theme& theme, const NumberStyle& style) {
  std::vector<std::string> lines;
  lines.push_back(theme.bold(Text::safeRow(title)));
  lines.push_back("  " + theme.muted("input   ") + style.whole(usage.inputTokens()) + " tokens" +
                  theme.muted("  (" + style.whole(usage.cachedInputTokens()) + " of them cached)"));
  lines.push_back("  " + theme.muted("output  ") + style.whole(usage.outputTokens()) + " tokens");
  if (usage.cost())
    lines.push_back("  " + theme.muted("cost    ") + Formats::cost(*usage.cost()) +
                    theme.muted(" for the turns sent from here"));
  else
    lines.push_back("  " + theme.muted("cost    ") + theme.muted("not priced, or none sent from here"));
  if (effort) lines.push_back("  " + theme.muted("effort  ") + Text::safe(*effort));
  return lines;
}

void Information::version(Interactive& session, SessionClipboard& clipboard,
                          const Platform::Env& env, const std::string& os) {
  for (const std::string& line :
       versionLines(session.client()->server(), clipboard.get(), session.terminal()->type(), os,
                    Clipboards::isWsl(env), session.theme()))
    session.say(line);
}

std::vector<std::string> Information::versionLines(const std::string& server,
                                                   const ClipboardChoice& clipboard,
                                                   const std::string& terminalType,
                                                   const std::string& os, bool wsl,
                                                   const Theme& theme) {
  std::vector<std::string> lines;
  lines.push_back(theme.accent(theme.bold("Lumeda Shell")) + theme.text(" " + Version::VERSION()));
  lines.push_back(theme.muted("  server     ") + server);
  std::string tool;
  if (clipboard.clipboard()) {
    tool = clipboard.clipboard()->name();
  } else {
    std::string reason = clipboard.failure() ? clipboard.failure()->message() : "";
    tool = theme.warning(reason.empty() ? "none" : reason);
  }
  lines.push_back(theme.muted("  clipboard  ") + tool);
  lines.push_back(theme.muted("  terminal   ") + Text::safe(terminalType) + theme.muted(" · " + os) +
                  (wsl ? theme.muted(" (WSL)") : ""));
  return lines;
}

const CommandRow Information::USAGE{
    .name = "usage",
    .summary = "Tokens in, out and cached, and the cost, of this chat",
    .whileWorking = 8,
    .run = [](CommandParts& parts, const CommandRow::Argument&) {
      usage(CommandParts::need(parts.interactive));
    },
};

// It names the session's clipboard.
const CommandRow Information::VERSION{
    .name = "version",
    .summary = "This Shell's version, the server it is talking to, and the clipboard it uses",
    .whileWorking = 17,
    .run = [](CommandParts& parts, const CommandRow::Argument&) {
      version(CommandParts::need(parts.interactive), CommandParts::need(parts.clipboard));
    },
};

}  // namespace lumeda
