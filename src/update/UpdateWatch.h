#pragma once
// The session's eye on the release site: the start-up news, computed once
// by a task that is waited for at most STARTING_LOOK_MILLIS, and the
// "lumeda-shell-update-check" thread that repeats the check every hour.
// Both work on what they own (the store shared, an Updater of their own per
// pass); stopping the watch (or destroying it) stops and joins both.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "base/Clock.h"
#include "base/Platform.h"
#include "config/ConfigStore.h"
#include "update/UpdateNews.h"
#include "update/Updater.h"

namespace lumeda {

class UpdateWatch {
 public:
  static constexpr int64_t STARTING_LOOK_MILLIS = 2000;
  using MakeUpdater = std::function<Updater()>;

  explicit UpdateWatch(std::shared_ptr<ConfigStore> store, MakeUpdater make = [] { return Updater(); },
                       Platform::Env env = Platform::environment(), Clock clock = wallMillis);
  ~UpdateWatch();
  UpdateWatch(const UpdateWatch&) = delete;
  UpdateWatch& operator=(const UpdateWatch&) = delete;

  // The start-up news: computed at the first read, which waits for it at most
  // STARTING_LOOK_MILLIS (later readers wait for the first); a time-out or a
  // failure gives none. A check still running then finishes on its own and
  // may still note what it found in the configuration.
  std::optional<UpdateNews> startingNews();

  // Starts the hourly check and returns at once. Each pass that finds a newer
  // release hands it to `offer` (on the check's thread).
  void lookForUpdate(std::function<void(const std::string& newer)> offer);

  // Stops the start-up task and the hourly check and waits for both.
  void stop();

 private:
  struct Pending;
  // What a pass needs, copied into each thread so none leans on the watch.
  struct Owned {
    std::shared_ptr<ConfigStore> store;
    MakeUpdater make;
    Platform::Env env;
    Clock clock;
  };
  static std::optional<UpdateNews> pass(const Owned& owned, bool force);

  const Owned owned_;

  std::mutex newsLock_;  // held while the start-up news is computed
  bool newsRead_ = false;
  std::optional<UpdateNews> news_;
  std::shared_ptr<Pending> pending_;
  std::jthread newsTask_;
  std::jthread checker_;
};

}  // namespace lumeda
