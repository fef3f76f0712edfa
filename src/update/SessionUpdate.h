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
#include "update/UpdateWatch.h"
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

  // The session's start-up seams. The watch's threads reach the session
  // until the watch is stopped: stop it before the session goes.
  // The start-up news (for the start-up to show); a newer release goes into
  // the status row at once.
  static std::optional<UpdateNews> startingNews(Interactive& session, UpdateWatch& watch);
  // Starts the hourly check, whose finds the status row offers.
  static void lookForUpdate(Interactive& session, UpdateWatch& watch);
  // A newer release found by the hourly check: the status row offers it, and
  // the footer is redrawn when that changes what it offers.
  static void offer(Interactive& session, const std::string& newer);

  // /update: asks the release site, notes the answer, and installs a newer
  // release at once. Failures reach the caller as LumedaExceptions.
  static void update(Interactive& session);
  static void update(Interactive& session, const Updater& updater, Clock clock = wallMillis);
};

}  // namespace lumeda
