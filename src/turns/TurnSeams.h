#pragma once
// What a turn asks of the parts of the session built above it: each is a
// plain function with a default that does nothing, so a turn runs before
// they are plugged in.

#include <functional>
#include <memory>
#include <optional>

#include "client/Conversation.h"
#include "config/Slash.h"
#include "render/TurnRenderer.h"
#include "session/Pending.h"

namespace lumeda {

struct TurnSeams {
  // Notes the pictures a finished answer showed.
  std::function<void(const TurnRenderer&)> notePictures;
  // Stops voice mode's reading of an answer aloud, when it reads one.
  std::function<void()> stopReading;
  // After a turn in the main chat: checks the running goal.
  std::function<void()> checkGoal;
  // Answers one approval request taken during a turn. Without it a request
  // stays queued for the prompt, where the main loop answers it.
  std::function<void(const std::shared_ptr<const Pending>&)> ask;
  // Offers the agent's open questions of the conversation's chat; `askedFor`
  // is true when the person asked for them.
  std::function<void(const std::shared_ptr<Conversation>&, bool askedFor)> answerQuestions;
  // Runs one slash command typed during a turn.
  std::function<void(const Slash&)> command;
  // The sessions key during a turn: the list of the chat's sessions.
  std::function<void()> sessionsByKey;
};

}  // namespace lumeda
