#pragma once
// The short and the long form of what an agent did: one folded line for a
// finished tool call (mark, tool, what it was asked, how long it took, what
// came back), the full layout of its arguments and result, and a block of
// thinking as a header or in full. Pure functions that never fail: a text
// that does not parse as JSON is taken as plain text.
//
// Tool names, arguments, results and thinking come from outside, so they are
// made safe (Text::safe) before any colour is added.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/ChatEvent.h"
#include "render/Detail.h"
#include "render/Theme.h"
#include "render/ThinkingBlock.h"

namespace lumeda {

struct ToolLines {
  // What a call was asked, on one line of at most `room` characters.
  static std::string argumentSummary(std::string_view arguments, int32_t room);
  // The agent an `ask_agent` call asks ("an agent" when it names none);
  // nothing for any other tool.
  static std::optional<std::string> askedAgent(const ChatEvent::Call& call);
  static std::optional<std::string> askedAgent(std::string_view tool, std::string_view arguments);
  // What a call answered, on one line.
  static std::string resultSummary(std::string_view result, int32_t room);
  // The folded line of a finished call, painted.
  static std::string calledLine(const Theme& theme, std::string_view tool,
                                std::string_view arguments, std::string_view result, bool failed,
                                std::optional<int64_t> millis, int32_t width);
  // A block of thinking as `mode` shows it: "hidden" nothing, "expanded" a
  // header and the whole text, anything else the header alone.
  static std::vector<std::string> fold(const ThinkingBlock& block, std::string_view mode,
                                       const Theme& theme, int32_t width);
  // The full view of a turn's thoughts and tool calls.
  static std::vector<std::string> detailLines(const std::vector<Detail>& details,
                                              const Theme& theme, int32_t width);
  // Lines wider than `width` re-wrapped without colour; every line behind
  // four blanks.
  static std::vector<std::string> indented(const std::vector<std::string>& lines, int32_t width);
  // A JSON text laid out for reading: a command's output as its fields, its
  // output lines and its error lines (in the warning colour); other JSON
  // pretty-printed; anything else as its own lines.
  static std::vector<std::string> readable(std::string_view text, const Theme& theme);

  // The text's lines, split at CR LF, LF and lone CR; a final line break
  // leaves an empty last line.
  static std::vector<std::string> splitLines(std::string_view text);
};

}  // namespace lumeda
