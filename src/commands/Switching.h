#pragma once
// /agent, /workspace and /resume: the main conversation moves to another
// agent, another workspace or an earlier chat. The Conversation object stays
// the same; what it holds changes. Each command opens the chooser without an
// argument and picks by name (or number) with one.

#include <optional>
#include <string>
#include <vector>

#include "client/Agent.h"
#include "client/Chat.h"
#include "commands/SwitchSession.h"

namespace lumeda {

class Interactive;

struct Switching {
  // /resume offers at most this many chats, latest first.
  static constexpr size_t CHATS_OFFERED = 30;
  static constexpr std::string_view PERSONAL_CODER_ID = "personal-coder";

  static void agent(SwitchSession& session, const std::optional<std::string>& arg);
  static void workspace(SwitchSession& session, const std::optional<std::string>& arg);
  static void resume(SwitchSession& session, const std::optional<std::string>& arg);

  // The workspace's chats latest first (equal times keep the server's
  // order, no time last), at most CHATS_OFFERED.
  static std::vector<Chat> latest(std::vector<Chat> chats);
  // A chat's row in the chooser: its title, agent and "YYYY-MM-DD hh:mm".
  static std::string chatLabel(const Theme& theme, const Chat& chat);
  // An agent's row: its name, and its description on one line.
  static std::string agentLabel(const Theme& theme, const Agent& agent);
  // The entry /agent adds for the person's own Personal Coder.
  static Agent personalCoderEntry(bool connected);
};

}  // namespace lumeda
