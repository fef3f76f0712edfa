#include "commands/Skills.h"

#include "base/LumedaException.h"
#include "base/Text.h"
#include "commands/InteractiveSwitch.h"
#include "config/SlashCommands.h"
#include "render/TurnRenderer.h"

namespace lumeda {

std::optional<std::string> Skills::marker(SwitchSession& session) {
  std::optional<std::string> marker = session.conversation()->workspace().commandMarker();
  // An empty marker names nothing: the key alone would read as plain text.
  if (marker && marker->empty()) return std::nullopt;
  return marker;
}

std::string Skills::label(const Theme& theme, const Skill& skill) {
  return theme.accent("/" + Text::safeRow(skill.key())) +
         theme.muted("  " + (skill.description()
                                 ? Text::safeRow(TurnRenderer::oneLine(*skill.description()))
                                 : Text::safeRow(skill.name())));
}

void Skills::skill(SwitchSession& session, const std::optional<std::string>& arg) {
  const std::optional<std::string> mark = marker(session);
  if (!mark) throw LumedaException(std::string(NO_MARKER));
  const std::shared_ptr<Conversation> conversation = session.conversation();
  const std::vector<Skill> skills =
      session.api().skills(conversation->workspace().id(), conversation->agent());
  session.skills().set(skills);

  if (arg) {
    const size_t blank = arg->find(' ');
    const std::string keyPart = arg->substr(0, blank);
    const std::string message = blank == std::string::npos ? "" : Text::trim(arg->substr(blank + 1));
    std::string_view key = keyPart;
    if (key.starts_with(*mark)) key.remove_prefix(mark->size());
    std::optional<Skill> picked =
        SlashCommands::pick(skills, key, [](const Skill& s) { return s.key(); });
    if (!picked)
      throw LumedaException("No skill \"" + keyPart + "\" within this agent's reach.");
    if (!message.empty())
      session.turn(*mark + picked->key() + " " + message);
    else
      session.setPrefill(*mark + picked->key() + " ");
    return;
  }

  if (skills.empty()) {
    session.say(session.theme().muted("No skill is within this agent's reach."));
    return;
  }
  std::vector<std::string> labels;
  for (const Skill& s : skills) labels.push_back(label(session.theme(), s));
  std::optional<int32_t> index = session.choose("Skill", labels, 0);
  if (!index || *index < 0 || static_cast<size_t>(*index) >= skills.size()) return;
  // A slash, not the marker: the line comes back through skillCommand when sent.
  session.setPrefill("/" + skills[static_cast<size_t>(*index)].key() + " ");
}

std::optional<std::string> Skills::skillCommand(SwitchSession& session, const std::string& line) {
  if (!line.starts_with('/')) return std::nullopt;
  std::string_view word = std::string_view(line).substr(1);
  word = word.substr(0, word.find(' '));
  word = word.substr(0, word.find('\n'));
  if (word.empty()) return std::nullopt;
  const std::optional<std::string> mark = marker(session);
  if (!mark) return std::nullopt;
  for (const Skill& s : skillsCached(session)) {
    if (SlashCommands::sameCaseless(s.key(), word))
      return *mark + s.key() + line.substr(1 + word.size());
  }
  return std::nullopt;
}

std::optional<std::string> Skills::skillCommand(Interactive& session, const std::string& line) {
  InteractiveSwitch adapter(session);
  return skillCommand(adapter, line);
}

std::vector<Skill> Skills::skillsCached(SwitchSession& session) {
  try {
    return session.skills().get();
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace lumeda
