#pragma once
// Skills: named prompts of the workspace that a message names with the
// workspace's skill marker written before the skill's key. /skill lists the
// ones within the agent's reach or uses one; a line typed as "/" + a key is
// sent as a message naming that skill.

#include <optional>
#include <string>
#include <vector>

#include "client/Skill.h"
#include "commands/SwitchSession.h"

namespace lumeda {

class Interactive;

struct Skills {
  static constexpr std::string_view NO_MARKER =
      "This workspace has no skill marker set, so a skill cannot be named in a message.";

  // /skill [key] [message].
  static void skill(SwitchSession& session, const std::optional<std::string>& arg);
  // The message a typed "/" line stands for, or none when it names no skill.
  static std::optional<std::string> skillCommand(SwitchSession& session, const std::string& line);
  static std::optional<std::string> skillCommand(Interactive& session, const std::string& line);
  // The cached skills, fetched when not yet; never fails (a failure keeps
  // an empty list until the agent or workspace changes).
  static std::vector<Skill> skillsCached(SwitchSession& session);

  // The main conversation's skill marker; none when its workspace has none.
  static std::optional<std::string> marker(SwitchSession& session);
  // A skill's row in the chooser.
  static std::string label(const Theme& theme, const Skill& skill);
};

}  // namespace lumeda
