#include "update/DailyCheck.h"

#include "base/Clock.h"
#include "base/Interrupt.h"
#include "update/Versions.h"

namespace lumeda {

std::optional<UpdateNews> DailyCheck::run(ConfigStore& store, const Updater& updater, int64_t now,
                                          const Platform::Env& env, bool force) {
  const Config config = store.load();
  if (Updater::checksOff(config, env) || !updater.installedBuild()) return std::nullopt;
  const std::optional<int64_t> checkedAt = config.updateCheckedAt;
  const int64_t every = Updater::CHECK_EVERY.count();
  // A time after now means the clock was put back: ask again.
  bool ask = force || !checkedAt || now - *checkedAt >= every || *checkedAt > now;
  if (!ask) {
    if (!config.updateLatest) return std::nullopt;
    if (Versions::compare(*config.updateLatest, updater.current()) < 1) return std::nullopt;
    return UpdateNews{config.updateLatest, std::nullopt};
  }
  std::optional<Offer> offer;
  try {
    offer = updater.latest();
  } catch (...) {
    // A check stopped at close-down learnt nothing worth remembering.
    if (Interrupt::requested()) return std::nullopt;
  }
  store.update([&](const Config& c) {
    return c.copy([&](Config& n) {
      n.updateCheckedAt = now;
      n.updateLatest = offer ? std::optional<std::string>(offer->version) : std::nullopt;
    });
  });
  if (!offer) return std::nullopt;
  UpdateNews news;
  if (Versions::compare(offer->version, updater.current()) >= 1) news.newer = offer->version;
  news.withdrawn = offer->withdrawnCurrent;
  if (!news.newer && !news.withdrawn) return std::nullopt;
  return news;
}

std::optional<UpdateNews> DailyCheck::run(ConfigStore& store, const Updater& updater, bool force) {
  return run(store, updater, wallMillis(), Platform::environment(), force);
}

}  // namespace lumeda
