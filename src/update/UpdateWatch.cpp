#include "update/UpdateWatch.h"

#include <chrono>

#include "base/Background.h"
#include "base/Interrupt.h"
#include "update/DailyCheck.h"

namespace lumeda {

// What the start-up task and its waiter share: the waiter may give up and
// leave while the task goes on.
struct UpdateWatch::Pending {
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::optional<UpdateNews> news;
};

UpdateWatch::UpdateWatch(std::shared_ptr<ConfigStore> store, MakeUpdater make, Platform::Env env,
                         Clock clock)
    : owned_{std::move(store), std::move(make), std::move(env), std::move(clock)} {}

UpdateWatch::~UpdateWatch() { stop(); }

std::optional<UpdateNews> UpdateWatch::pass(const Owned& owned, bool force) {
  try {
    return DailyCheck::run(*owned.store, owned.make(), owned.clock(), owned.env, force);
  } catch (...) {
    // Nothing of the check is ever shown as an error.
    Background::ignoreFailure(std::current_exception());
    return std::nullopt;
  }
}

std::optional<UpdateNews> UpdateWatch::startingNews() {
  std::lock_guard guard(newsLock_);
  if (newsRead_) return news_;
  newsRead_ = true;
  auto pending = std::make_shared<Pending>();
  pending_ = pending;
  // The task keeps what it uses alive itself, so it may outlast this wait.
  newsTask_ = Background::start("lumeda-update-news", [owned = owned_, pending](std::stop_token) {
    std::optional<UpdateNews> news = pass(owned, true);
    std::lock_guard lock(pending->lock);
    pending->news = std::move(news);
    pending->finished = true;
    pending->done.notify_all();
  });
  std::unique_lock lock(pending->lock);
  if (pending->done.wait_for(lock, std::chrono::milliseconds(STARTING_LOOK_MILLIS),
                             [&] { return pending->finished; })) {
    news_ = pending->news;
  }
  return news_;
}

void UpdateWatch::lookForUpdate(std::function<void(const std::string& newer)> offer) {
  if (checker_.joinable()) return;
  bool force = !startingNews();
  checker_ = Background::start(
      "lumeda-shell-update-check",
      [owned = owned_, force, offer = std::move(offer)](std::stop_token) mutable {
        for (;;) {
          std::optional<UpdateNews> news = pass(owned, force);
          if (news && news->newer) {
            try {
              offer(*news->newer);
            } catch (...) {
              Background::ignoreFailure(std::current_exception());
            }
          }
          if (!Interrupt::sleep(std::chrono::duration_cast<std::chrono::milliseconds>(
                  Updater::CHECK_EVERY)))
            return;
          force = false;
        }
      });
}

void UpdateWatch::stop() {
  checker_.request_stop();
  newsTask_.request_stop();
  if (checker_.joinable()) checker_.join();
  if (newsTask_.joinable()) newsTask_.join();
}

}  // namespace lumeda
