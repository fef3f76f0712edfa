#include "commands/SwitchingRows.h"

#include "commands/ChatHistory.h"
#include "commands/Skills.h"
#include "commands/Switching.h"

namespace lumeda {

std::vector<std::pair<std::string, SwitchingRows::Handler>> SwitchingRows::rows(
    SwitchSession& session) {
  return {
      {"agent", [&session](const std::optional<std::string>& a) { Switching::agent(session, a); }},
      {"workspace",
       [&session](const std::optional<std::string>& a) { Switching::workspace(session, a); }},
      {"resume", [&session](const std::optional<std::string>& a) { Switching::resume(session, a); }},
      {"skill", [&session](const std::optional<std::string>& a) { Skills::skill(session, a); }},
  };
}

InteractiveSessions::Printers SwitchingRows::printers(Interactive& session) {
  InteractiveSessions::Printers printers;
  printers.sessionLine = [&session](const SessionLine& line, Markdown& markdown) {
    return ChatHistory::sessionLine(session, line, markdown);
  };
  printers.printHistory = [&session](const std::vector<Message>& messages,
                                     std::optional<std::string> key) {
    ChatHistory::printHistory(session, messages, key);
  };
  printers.printSession = [&session](const std::string& sessionId) {
    ChatHistory::printSession(session, sessionId);
  };
  return printers;
}

}  // namespace lumeda
