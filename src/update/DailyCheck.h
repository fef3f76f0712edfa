#pragma once
// One pass of the update check: asks the release site at most once an hour
// across runs (always when forced), remembers what it named in the
// configuration, and tells what is new.

#include <cstdint>
#include <optional>

#include "base/Platform.h"
#include "config/ConfigStore.h"
#include "update/UpdateNews.h"
#include "update/Updater.h"

namespace lumeda {

struct DailyCheck {
  // The news, or none. A failure to reach the site counts as no offer; only a
  // configuration that cannot be read or written fails.
  static std::optional<UpdateNews> run(ConfigStore& store, const Updater& updater, int64_t now,
                                       const Platform::Env& env, bool force);
  // The same at the wall clock's time, over the process environment.
  static std::optional<UpdateNews> run(ConfigStore& store, const Updater& updater, bool force);
};

}  // namespace lumeda
