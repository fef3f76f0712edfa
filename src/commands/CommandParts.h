#pragma once
// What the slash commands' handlers work on: the commands' view of the
// session, this folder's command objects, and what the layers below make
// for the live session (lent by the chat application, which keeps them for as
// long as the session runs). A test lends only the parts its rows use.

#include <stdexcept>

namespace lumeda {

class Attachments;
class CommandSession;
class EffortThinking;
class Interactive;
class InteractiveGoals;
class LinkCommands;
class ModeSwitch;
class Pasting;
class Questions;
class SessionClipboard;
class ShortcutsCommand;
class ShownPictures;
class SwitchSession;
class ThemeCommand;
class Turns;
class VoiceMode;
struct SessionsCommands;

struct CommandParts {
  CommandSession* session = nullptr;
  ModeSwitch* modes = nullptr;
  LinkCommands* links = nullptr;
  EffortThinking* effort = nullptr;
  ThemeCommand* theme = nullptr;
  ShortcutsCommand* shortcuts = nullptr;

  Interactive* interactive = nullptr;
  Turns* turns = nullptr;
  SwitchSession* switching = nullptr;
  SessionsCommands* sessions = nullptr;
  Attachments* attachments = nullptr;
  Pasting* pasting = nullptr;
  ShownPictures* shown = nullptr;
  SessionClipboard* clipboard = nullptr;
  Questions* questions = nullptr;
  InteractiveGoals* goals = nullptr;
  VoiceMode* voice = nullptr;

  // The part a handler needs; one that was never lent is the chat application's fault.
  template <class T>
  static T& need(T* part) {
    if (!part) throw std::logic_error("A slash command ran without the part it works on.");
    return *part;
  }
};

}  // namespace lumeda
