#pragma once
// The agent's open questions: asked after every turn of the conversation
// that ran it and on /answer, each answered with the number chooser or the
// multi-choice picker and posted back; an answer wakes the agent, whose
// continuation is followed before the questions are looked at again.
// Everything runs on the main thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/PersonQuestion.h"

namespace lumeda {

class Conversation;
class Interactive;

class Questions {
 public:
  explicit Questions(Interactive& session);

  // Asks every open question of the conversation's agent session;
  // `askedFor` is true for /answer, false after a turn.
  void answerQuestions(const std::shared_ptr<Conversation>& conversation, bool askedFor);
  // Shows and asks one question: true when an answer was posted, false when
  // the person left it open.
  bool ask(const PersonQuestion& question);
  // Several choices: the indices in the order chosen, or none.
  std::optional<std::vector<int32_t>> pickMany(const std::string& title,
                                               const std::vector<std::string>& entries);

  // The numbers typed at the plain prompt: pieces between commas that are
  // whole decimal numbers from 1 to `count`, as indices from 0, each once, in
  // the order first typed. Other pieces (words, numbers too large for any
  // list) are dropped.
  static std::vector<int32_t> numbers(std::string_view typed, int32_t count);

  // Follows the chat the answers woke until its turn has ended.
  std::function<void(const std::string& chatId, const std::shared_ptr<Conversation>& conversation)>
      followWake;

 private:
  Interactive& session_;
};

}  // namespace lumeda
