#pragma once
// The self-update inside the interactive session: the start-up news, the
// status row's offer, the release notes, and the /update command. Each works
// on the session through its printing (`say`), its theme and width, its
// configuration store and `updateWaiting`.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Clock.h"
#include "render/Theme.h"
#include "update/UpdateNews.h"
#include "update/Updater.h"

namespace lumeda {

class Interactive;

struct SessionUpdate {
  static constexpr int32_t RELEASE_NOTE_LINES = 40;
  // The page with the full release notes (a build setting).
  static const std::string& NOTES();

  // The release notes as /update shows them: rendered Markdown without
  // leading or doubled blank lines, at most RELEASE_NOTE_LINES of them
  // (ending on a whole paragraph where one ends late enough) and then a
  // pointer to the full notes; each line led by two blanks.
  static std::vector<std::string> releaseNotes(const Theme& theme,
                                               const std::optional<std::string>& changelog,
                                               int32_t width);

  // The start-up lines for the news of the running version `version`.
  static std::vector<std::string> newsLines(const Theme& theme, std::string_view version,
                                            const UpdateNews& news);
  // Says the start-up news and puts a newer release into the status row.
  static void showNews(Interactive& session, const std::optional<UpdateNews>& news);
  // A newer release found by the hourly check: the status row offers it, and
  // the footer is redrawn when that changes what it offers.
  static void offer(Interactive& session, const std::string& newer);

  // /update: asks the release site, notes the answer, and installs a newer
  // release at once. Failures reach the caller as LumedaExceptions.
  static void update(Interactive& session);
  static void update(Interactive& session, const Updater& updater, Clock clock = wallMillis);
};

}  // namespace lumeda
