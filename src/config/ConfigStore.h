#pragma once
// The one way the configuration file is read and written. It keeps no copy:
// every load reads the file again. The file is only ever replaced by an
// atomic rename, so a load without the lock sees the old or the new file
// whole; changes made through `update` are serialised so none is lost.

#include <filesystem>
#include <functional>
#include <mutex>

#include "config/Config.h"

namespace lumeda {

class ConfigStore {
 public:
  explicit ConfigStore(std::filesystem::path path);
  ConfigStore(const ConfigStore&) = delete;
  ConfigStore& operator=(const ConfigStore&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // The defaults when the file is missing or blank. A file that cannot be
  // read or is not JSON fails with a LumedaException naming it; the file is
  // left as it is.
  Config load() const;
  // Writes the record through "<file>.tmp" (owner-only, created afresh) and
  // an atomic rename. A failure leaves the old file as it was and reaches
  // the caller as a LumedaException.
  void save(const Config& config);
  // Load, change and save as one step under the store's lock.
  Config update(const std::function<Config(const Config&)>& change);

 private:
  std::filesystem::path path_;
  std::recursive_mutex lock_;
};

}  // namespace lumeda
