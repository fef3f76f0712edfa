#pragma once
// Agent work shown live without a message of the person's own: the chat an
// answered question woke, followed to the end of its turn, and a session
// viewed at the prompt while it still works. Both use the live region, the
// ticker and the key reader as a turn does; both run on the main thread.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/TurnOutput.h"
#include "session/Pending.h"

namespace lumeda {

class Conversation;
class Interactive;

class Follow {
 public:
  // The ticker's step.
  static constexpr int64_t TICK_MILLIS = 100;
  // The key loop's read when no turn driver is plugged.
  static constexpr int64_t KEY_MILLIS = 50;
  static constexpr const char* KEYS_THREAD = "lumeda-shell-keys";

  // What the turn driver lends: each has a plain stand-in until it is plugged.
  struct Services {
    // The key loop of a turn; ends once the phase leaves TURN (and, while a
    // session is followed at the prompt, once that session stops working or
    // the main chat is back). The stand-in answers approvals, and takes
    // Ctrl+C and a lone Esc.
    std::function<void()> keysDuringTurn;
    // One step of the live region's animation (a plain tick by default).
    std::function<void()> tickTurn;
    // The live-usage thread (none by default).
    std::function<void()> followLive;
    // The details key's hint under the region (none by default).
    std::function<std::string()> detailsHint;
    // The rows under the region while the agent works (none by default).
    std::function<std::vector<std::string>()> below;
    // The session's turn output for one followed stream (lines said, the
    // phase in the region, by default).
    std::function<std::unique_ptr<TurnOutput>()> output;
    // Interrupts the followed chat (the turn conversation's interrupt, its
    // sentence said, by default).
    std::function<void()> interruptTurn;
    // Answers one approval request taken in the key loop (left queued by default).
    std::function<void(const std::shared_ptr<const Pending>&)> ask;
  };

  explicit Follow(Interactive& session, Services services = {});

  // Follows the chat an answer woke to the end of its turn.
  void followWake(const std::string& chatId, const std::shared_ptr<Conversation>& conversation);
  // Follows the viewed session at the prompt while it works.
  void followAtPrompt();

  Services& services() { return services_; }

  // The follow path of a chat.
  static std::string followPath(const std::string& chatId);

 private:
  // The ticker: animates the region while the phase is TURN, the footer
  // every tenth step; stopped and joined by its destructor.
  class Ticker;
  void keyLoop();
  std::vector<std::string> below() const;
  std::function<void()> tick() const;
  void startRegion(bool woken);

  Interactive& session_;
  Services services_;
};

}  // namespace lumeda
