#pragma once
// What the session list, the session viewer and /subagents need of the
// interactive session: its view fields, its printing and chooser, the live
// region's focus line, the server's session queries and the history
// printers. A narrow face, so the three can be tried on a fake session; the
// real one (InteractiveSessions) forwards to the session object.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/Message.h"
#include "client/SessionLine.h"
#include "client/SessionWriting.h"
#include "client/Subagent.h"
#include "client/Usage.h"
#include "render/Markdown.h"
#include "render/Theme.h"
#include "render/View.h"

namespace lumeda {

// One row of the session list: a session of the chat's family, its kind
// ("main", "asked" or "@agent") and, for a side conversation, its chat.
struct Found {
  Subagent session;
  std::string kind;
  std::optional<std::string> chat;

  bool operator==(const Found&) const = default;
};

// A side conversation as the lists read it, taken at one moment.
struct SideChat {
  // The side conversation's agent, or the chat's agent name, or "".
  std::string agent;
  std::optional<std::string> sessionId;
  std::optional<std::string> chatId;
  std::string chatTitle;
  Usage usage = Usage::zero();
  // Its turn is running at this moment.
  bool running = false;
};

// One printed line of a session log and the details view it belongs to.
using ViewLine = std::pair<std::string, View>;

class SessionsHost {
 public:
  virtual ~SessionsHost() = default;

  // ---- the session's state ----
  // The main conversation's model session; none before its first message.
  virtual std::optional<std::string> mainSessionId() = 0;
  virtual std::vector<SideChat> sideChats() = 0;
  virtual std::string viewing() = 0;
  virtual std::shared_ptr<const Subagent> viewed() = 0;
  virtual std::optional<std::string> reading() = 0;
  virtual void setReading(std::optional<std::string> id) = 0;
  virtual std::optional<std::string> readingRoot() = 0;
  virtual void setReadingRoot(std::optional<std::string> id) = 0;
  virtual void setSessionCount(int32_t count) = 0;
  virtual bool unfolded() = 0;

  // Switches to a session's view: `reading`, `viewing` and `viewed`, set
  // together under the view lock that going back to the main view takes.
  virtual void view(const Subagent& session) = 0;
  // Stores a fresh record of the viewed session only while `viewing` still
  // names it, checked and set under the view lock; false otherwise.
  virtual bool refreshViewed(const Subagent& session) = 0;

  // ---- the server ----
  // Never fail: nothing when the server has none or cannot answer.
  virtual std::optional<Subagent> session(const std::string& id) = 0;
  virtual std::optional<SessionWriting> sessionWriting(const std::string& id) = 0;
  // These fail with the server's refusal.
  virtual std::vector<Subagent> subagents(const std::string& id) = 0;
  virtual std::vector<SessionLine> sessionLines(const std::string& id, int32_t size) = 0;
  virtual std::vector<Message> messages(const std::string& chatId) = 0;

  // ---- the screen ----
  virtual const Theme& theme() = 0;
  virtual int32_t width() = 0;
  // Said under the current view.
  virtual void say(const std::string& text) = 0;
  virtual void say(const std::string& text, View view, const std::string& key) = 0;
  virtual void repaint() = 0;
  virtual void footer() = 0;
  virtual void showMain() = 0;
  virtual std::string keyName(std::string_view action) = 0;
  virtual int32_t keyOf(std::string_view action) = 0;
  // The index of the chosen label; none when left without a choice.
  virtual std::optional<int32_t> choose(const std::string& title,
                                        const std::vector<std::string>& labels, int32_t start,
                                        std::optional<int32_t> closeKey) = 0;
  // The live region's focus line for the viewed session.
  virtual void setFocused(bool focused) = 0;
  virtual void focusPhase(std::optional<std::string> key, std::optional<std::string> text,
                          std::optional<int64_t> since) = 0;
  virtual void setFocusDetail(std::vector<std::string> rows) = 0;

  // ---- the history printers ----
  // A renderer for one follower: the session's theme, width and links.
  virtual std::unique_ptr<Markdown> markdown() = 0;
  // The lines of one log line, each with its details view.
  virtual std::vector<ViewLine> sessionLine(const SessionLine& line, Markdown& markdown) = 0;
  // A chat's messages, said under `key` (the current view when none).
  virtual void printHistory(const std::vector<Message>& messages,
                            std::optional<std::string> key) = 0;
  // A session's log, said under the current view.
  virtual void printSession(const std::string& sessionId) = 0;
};

}  // namespace lumeda
