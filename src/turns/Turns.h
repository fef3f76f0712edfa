#pragma once
// The chat turns of an interactive session: a message sent to an agent and
// followed live until its answer has streamed back, the keys the person
// types meanwhile (typing ahead, queueing, commands that may run at once,
// sending into the running turn, interrupting), and side conversations with
// the other agents of the workspace.
//
// One Turns object serves one session for its whole life and must be
// destroyed before it; the session's hooks and the commands reach the turn
// services through it.
//
// Threads: `turn` runs on the main thread; during it a ticker thread
// animates the live region and a key-reader thread runs `keysDuringTurn`.
// The region's redraws (any thread) call `below`, under the region's lock:
// it reads only immutable snapshots (the typed line and its slash rows) and
// never takes the screen lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "base/Clock.h"
#include "client/Agent.h"
#include "client/Conversation.h"
#include "config/Slash.h"
#include "session/Completion.h"
#include "session/Interactive.h"
#include "tty/TtyInput.h"
#include "turns/TurnSeams.h"

namespace lumeda {

class Approvals;
class Questions;

class Turns {
 public:
  // Key reads during a turn wait at most this long, so the loop sees a new
  // approval, an interrupt or the end of a followed session's work soon; the
  // turn's own end wakes the read at once.
  static constexpr int64_t KEY_MILLIS = 10;
  // A lone Esc is known once nothing followed it for this long.
  static constexpr int64_t LONE_ESC_MILLIS = 30;
  // The bytes of one escape sequence follow each other within this.
  static constexpr int64_t SEQUENCE_MILLIS = 5;
  // The caret of the typed-ahead line blinks with this rhythm.
  static constexpr int64_t CARET_MILLIS = 530;
  // The live region is animated this often; the footer every FOOTER_TICKS ticks.
  static constexpr int64_t TICK_MILLIS = 100;
  static constexpr int32_t FOOTER_TICKS = 10;

  // `clock` is the wall clock (the caret's blink).
  explicit Turns(Interactive& session, TurnSeams seams = {}, Clock clock = wallMillis);
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;
  // Stops and joins the live-usage thread and a running interrupt request.
  ~Turns();

  Interactive& session() const { return session_; }
  TurnSeams& seams() { return seams_; }
  // The approvals answered in the key loop and the open questions offered
  // after each turn; without them a request stays queued for the prompt.
  void answerWith(std::shared_ptr<Approvals> approvals, std::shared_ptr<Questions> questions);

  // ---- the turn ----
  // Runs one turn to its end on the calling (main) thread: the message to
  // `conversation` (the main one when none is given), the answer rendered
  // live, the after-turn steps. A LumedaException is shown as its "✗ " line;
  // any other failure travels on after the clean-up. `voice` marks a spoken
  // message; `onEvent` sees every event after the renderer.
  void turn(const std::string& text, std::shared_ptr<Conversation> conversation = nullptr,
            bool voice = false, Conversation::OnEvent onEvent = {});
  // Interrupts the running turn: Ctrl+C or a lone Esc, the interrupt
  // signal during a turn, voice mode. Nothing outside a turn but stopping
  // the reading aloud.
  void interruptTurn();
  // Starts the live-usage thread, stopping and joining the previous one.
  void followLive();
  // One animation step of the live region.
  void tickTurn();
  // The session's output for a turn's renderer (also for a followed woken chat).
  std::unique_ptr<TurnOutput> output();

  // ---- keys during a turn ----
  // The key loop: returns when the agent's work ends (the phase leaves TURN;
  // while following at the prompt also when the main chat is back or the
  // followed session finished) or the thread is interrupted.
  void keysDuringTurn();
  // The rest of an escape sequence after its Esc: every key that follows
  // within SEQUENCE_MILLIS, ending early at the sequence's final byte (after
  // "[" the first of 0x40-0x7E, after "O" the next key), so a key typed
  // right after an arrow stays to be read. Empty when nothing came.
  static std::string sequence(TtyInput& keys);
  // The caret of the typed-ahead line: "▏" in the text colour, or a blank,
  // by turns every CARET_MILLIS.
  std::string caret() const;
  // After every change of the typed-ahead text: its slash rows, and a redraw.
  void aheadTyped();
  // The rows under the live region.
  std::vector<std::string> below() const;
  // The hint on an empty typed-ahead line.
  std::string typingHint() const;
  // The details key's hint under the live region, with the messages the
  // agent has not read yet.
  std::string detailsHint() const;
  // Switches between the folded and the full details view.
  void toggleDetails();
  // Runs one of the commands allowed while the agent works.
  void runWhileWorking(const std::string& text, const Slash& slash);
  // The slash rows offered for the typed-ahead text.
  std::vector<Completion> aheadChoices() const;

  // ---- send-now ----
  // Hands the typed-ahead text, or else every queued message, to the
  // running work at once (or the typed text to the session on screen).
  void sendNow();

  // ---- side conversations ----
  // An "@" line split into the agent it names (from `agents`, the longest
  // name first, ignoring case) and the message; none when no agent is named.
  // A LumedaException when the agent is named without a message.
  static std::optional<std::pair<Agent, std::string>> addressed(const std::vector<Agent>& agents,
                                                                std::string_view text);
  // The same over the session's cached agents.
  std::optional<std::pair<Agent, std::string>> addressed(std::string_view text) const;
  // One turn of the side conversation with `agent`, made on first use.
  void side(const Agent& agent, const std::string& text);

  // The rows that show the person's own message: "› " before the first part,
  // two blanks before every further part, on the message background.
  static std::vector<std::string> userLines(const Theme& theme, std::string_view text);

 private:
  void typedIs(std::string text);
  void liveUsage();
  void postInterrupt(std::function<void()> request);
  void say(const std::string& text);

  Interactive& session_;
  TurnSeams seams_;
  const Clock clock_;
  std::shared_ptr<Approvals> approvals_;
  std::shared_ptr<Questions> questions_;

  // What the redraws show of the typed-ahead line: snapshots replaced whole.
  std::atomic<std::shared_ptr<const std::string>> aheadShown_;
  std::atomic<std::shared_ptr<const std::vector<Completion>>> aheadChoices_;

  std::mutex liveLock_;
  std::jthread live_;
  std::mutex posterLock_;
  std::jthread poster_;
  std::shared_ptr<std::atomic<bool>> posting_;
  // The output of the last turn, kept while its renderer is the session's
  // last one (the renderer holds on to it).
  std::unique_ptr<TurnOutput> lastOutput_;
};

}  // namespace lumeda
