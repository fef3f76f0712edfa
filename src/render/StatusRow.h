#pragma once
// The status row under the conversation, made from the facts of the moment
// alone: what the session knows (agent, mode, tokens, the followed session
// and so on), the theme that paints it and the screen's width. Nothing here
// reads the session, so a row can be checked for any facts at all.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumeda {

class Theme;

struct StatusFacts {
  // A pending attachment without a picture chip: its file name and size.
  struct Attached {
    std::string name;
    int64_t bytes = 0;
  };
  // A followed session, when one is viewed.
  struct Followed {
    std::string agent;
    bool working = false;
    int64_t inputTokens = 0;
    int64_t outputTokens = 0;
    std::optional<std::string> cost;  // as the server gave it
  };

  std::optional<Followed> followed;
  // Shown only while no turn runs; the caller leaves it empty during one.
  std::vector<Attached> attachments;
  std::optional<std::string> agent;
  std::string mode;  // painted already; empty: no part
  std::optional<std::string> effort;
  std::optional<std::string> goalProgress;  // a running goal's progress
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;  // with what the answer streamed so far
  int64_t cachedTokens = 0;
  std::optional<double> cost;
  std::optional<std::string> rates;
  int32_t sessionCount = 0;
  std::string sessionsKey;  // the sessions key's label
  bool commandsUnreachable = false;
  std::optional<std::string> updateWaiting;
  std::string workspace;
};

class StatusRow {
 public:
  // The row's left and right parts, painted.
  static std::pair<std::string, std::string> parts(const StatusFacts& facts, const Theme& theme);
  // Left and right in one row of `width` columns: the right part ends two
  // columns before the edge, or both are joined when they do not fit.
  static std::string oneRow(const std::string& left, const std::string& right,
                            const Theme& theme, int32_t width);
  // The whole row.
  static std::string of(const StatusFacts& facts, const Theme& theme, int32_t width);
};

}  // namespace lumeda
