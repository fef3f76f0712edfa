#pragma once
// A workspace for completion and the slash list: the command marker "$",
// the skills "Help" (named like a command) and "review-notes", and three
// chats. The skills' answer can be held back to stand for a slow server,
// and the chats' answer can fail.

#include <chrono>

#include "ApiScenario.h"

namespace lumeda::fake {

class SlashScenario {
 public:
  // Replaces the workspace, skill and chat answers of `api`.
  explicit SlashScenario(ApiScenario& api);

  // How long the skills' answer waits before it starts.
  void holdSkills(std::chrono::milliseconds delay);
  // Chats answered with a server error.
  void failChats(bool on);

  // The chats' titles, in the server's order.
  static constexpr const char* CHATS[] = {"Plans for the week", "Fix the build", "Notes"};

 private:
  void install();

  ApiScenario& api_;
  std::chrono::milliseconds skillsDelay_{0};
  bool failChats_ = false;
};

}  // namespace lumeda::fake
