#pragma once
// The chat turns of an interactive session: a message sent to an agent and
// followed live until its answer has streamed back, the keys the person
// types meanwhile (typing ahead, queueing, commands that may run at once,
// sending into the running turn, interrupting), and side conversations with
// the other agents of the workspace.
//
// One Turns object serves one session for its whole life; the session's
// hooks and the commands reach the turn services through it.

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
#include "session/Completion.h"
#include "session/Interactive.h"
#include "tty/TtyInput.h"
#include "turns/TurnSeams.h"

namespace lumeda {

class Turns {
 public:
  // Key reads during a turn wait at most this long, so the loop sees the end
  // of the work, a new approval or an interrupt soon.
  static constexpr int64_t KEY_MILLIS = 50;
  // A lone Esc is known once nothing followed it for this long.
  static constexpr int64_t LONE_ESC_MILLIS = 30;
  // The bytes of one escape sequence follow each other within this.
  static constexpr int64_t SEQUENCE_MILLIS = 5;
  // The caret of the typed-ahead line blinks with this rhythm.
  static constexpr int64_t CARET_MILLIS = 530;

  // `clock` is the wall clock (the caret's blink).
  explicit Turns(Interactive& session, TurnSeams seams = {}, Clock clock = wallMillis);
  Turns(const Turns&) = delete;
  Turns& operator=(const Turns&) = delete;
  ~Turns();

  Interactive& session() const { return session_; }
  TurnSeams& seams() { return seams_; }

  // ---- keys during a turn ----
  // The rest of an escape sequence after its Esc: every key that follows
  // within SEQUENCE_MILLIS, ending early at the sequence's final byte (after
  // "[" the first of 0x40-0x7E, after "O" the next key), so a key typed
  // right after an arrow stays to be read. Empty when nothing came.
  static std::string sequence(TtyInput& keys);
  // The caret of the typed-ahead line: "▏" in the text colour, or a blank,
  // by turns every CARET_MILLIS.
  std::string caret() const;
  // The hint on an empty typed-ahead line.
  std::string typingHint() const;
  // The details key's hint under the live region, with the messages the
  // agent has not read yet.
  std::string detailsHint() const;

  // ---- side conversations ----
  // An "@" line split into the agent it names (from `agents`, the longest
  // name first, ignoring case) and the message; none when no agent is named.
  // A LumedaException when the agent is named without a message.
  static std::optional<std::pair<Agent, std::string>> addressed(const std::vector<Agent>& agents,
                                                                std::string_view text);
  // The same over the session's cached agents.
  std::optional<std::pair<Agent, std::string>> addressed(std::string_view text) const;

  // The rows that show the person's own message: "› " before the first part,
  // two blanks before every further part, on the message background.
  static std::vector<std::string> userLines(const Theme& theme, std::string_view text);

 private:
  Interactive& session_;
  TurnSeams seams_;
  const Clock clock_;
};

}  // namespace lumeda
