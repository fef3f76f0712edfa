#pragma once
// An existing conversation put on the screen in the session's own style, so
// that it reads like the turns the person saw live: a chat's messages, and
// the event log of one model session. Every line goes through the session's
// `say`, so it enters the transcript and comes back with a repaint.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/Message.h"
#include "client/SessionLine.h"
#include "commands/SwitchSession.h"
#include "render/Markdown.h"
#include "render/ThinkingBlock.h"
#include "render/View.h"

namespace lumeda {

class Interactive;

struct ChatHistory {
  // The most log events printSession asks for.
  static constexpr int32_t SESSION_LINES = 200;

  using Printed = std::vector<std::pair<std::string, View>>;

  // Says a chat's messages and gives back the thinking blocks met, in order.
  // Without `key` the view on screen when the call starts takes every line.
  static std::vector<ThinkingBlock> printHistory(SwitchSession& session,
                                                 const std::vector<Message>& messages,
                                                 const std::optional<std::string>& key = {});
  static std::vector<ThinkingBlock> printHistory(Interactive& session,
                                                 const std::vector<Message>& messages,
                                                 const std::optional<std::string>& key = {});

  // Says the first events of a model session's log; the server's refusal
  // passes on before anything is said.
  static void printSession(SwitchSession& session, const std::string& sessionId,
                           const std::optional<std::string>& key = {});
  static void printSession(Interactive& session, const std::string& sessionId,
                           const std::optional<std::string>& key = {});

  // The printed lines of one log event, possibly none.
  static Printed sessionLine(SwitchSession& session, const SessionLine& line, Markdown& markdown);
  static Printed sessionLine(Interactive& session, const SessionLine& line, Markdown& markdown);

  // A renderer for the session's theme, width and links.
  static Markdown markdownFor(SwitchSession& session);
};

}  // namespace lumeda
