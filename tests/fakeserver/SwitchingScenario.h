#pragma once
// Workspaces, agents, chats and skills to switch between.
//
// Workspaces: Home (id w-home, marker "/"), Lab (w-lab, no marker and no
// server default), "Team Space" (w-team, marker "/") and Empty (w-empty,
// only disabled agents). Home's agents: Coder ("Writes code"; skills review,
// plan, summarise), Scout (no description; skill explore) and the disabled
// Writer. Lab's agent Tester, with one chat. Team Space's agent Helper.
// Home has 31 chats: "Chat 1" to "Chat 29" (ids c1 to c29; Chat 29, the
// latest, at 2025-01-02T03:04:05Z; Chat 5 and Chat 6 at the same time; the
// title of the second latest, c28, holds an ESC byte; every seventh with
// Scout, Chat 13 with no agent, Chat 20 in plan mode), and "Undated A" and
// "Undated B" without a time (A first in the server's order). Every chat's history holds every role. The person's own Personal
// Coder is available, not connected.
//
// Broken: Lab's agents and ChooseChatAgent are refused.

#include <atomic>
#include <string>

#include "ApiScenario.h"

namespace lumeda::fake {

class SwitchingScenario {
 public:
  SwitchingScenario(ApiScenario& api, bool broken);

  // WorkspaceSkills refused from now on (or answered again).
  void refuseSkills(bool on);

  // The title of c28, the second latest, with an ESC byte.
  static constexpr const char* ESC_TITLE = "Release \x1b[31mnotes";
  static constexpr const char* REFUSED = "Not allowed here.";

  // The history every chat answers with, as the server sends it.
  static Json history();
  // Home's chats in the server's order.
  static Json homeChats();

 private:
  void install();

  ApiScenario& api_;
  const bool broken_;
  std::atomic<bool> refuseSkills_{false};
};

}  // namespace lumeda::fake
