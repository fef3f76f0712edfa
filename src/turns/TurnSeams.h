#pragma once
// What a turn asks of the parts of the chat built above the turn driver:
// the turn's key reader runs commands and opens the sessions list, and a
// turn's end and its interrupt reach the pictures, goals and voice mode.
// The chat application fills them as it makes its parts; each does nothing
// while empty.

#include <functional>
#include <memory>
#include <optional>

#include "client/Conversation.h"
#include "config/Slash.h"
#include "render/TurnRenderer.h"

namespace lumeda {

struct TurnSeams {
  // Notes the pictures a finished answer showed.
  std::function<void(const TurnRenderer&)> notePictures;
  // Stops voice mode's reading of an answer aloud, when it reads one.
  std::function<void()> stopReading;
  // After a turn in the main chat: checks the running goal.
  std::function<void()> checkGoal;
  // Runs one slash command typed during a turn.
  std::function<void(const Slash&)> command;
  // The sessions key during a turn: the list of the chat's sessions.
  std::function<void()> sessionsByKey;
};

}  // namespace lumeda
