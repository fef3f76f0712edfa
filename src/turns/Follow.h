#pragma once
// Agent work shown live without a message of the person's own: the chat an
// answered question woke, followed to the end of its turn, and a session
// viewed at the prompt while it still works. Both use the live region, the
// ticker and the key reader as a turn does; both run on the main thread.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace lumeda {

class Conversation;
class Interactive;
class Turns;

class Follow {
 public:
  // The ticker's step.
  static constexpr int64_t TICK_MILLIS = 100;
  static constexpr const char* KEYS_THREAD = "lumeda-shell-keys";

  // The followers use the turn driver's key loop, ticker, live usage,
  // hints, rows and output; `turns` must outlive them.
  Follow(Interactive& session, Turns& turns);

  // Follows the chat an answer woke to the end of its turn.
  void followWake(const std::string& chatId, const std::shared_ptr<Conversation>& conversation);
  // Follows the viewed session at the prompt while it works.
  void followAtPrompt();

  // The follow path of a chat.
  static std::string followPath(const std::string& chatId);

 private:
  // The ticker: animates the region while the phase is TURN, the footer
  // every tenth step; stopped and joined by its destructor.
  class Ticker;
  void startRegion(bool woken);

  Interactive& session_;
  Turns& turns_;
};

}  // namespace lumeda
