#pragma once
// The Shell's child processes as one process-wide record. Door commands may
// double-fork ("setsid cmd &") to escape the command's process tree, so the
// Shell makes itself the reaper of its descendants' orphans: they become its
// own children, where a time limit can find and kill them. Orphans that end
// must then be collected here, but never a child that some part of the Shell
// is itself waiting for: those are recorded while they are started.

#include <sys/types.h>

#include <mutex>
#include <vector>

namespace lumeda {

struct Children {
  // Held around starting a child and recording it with `own`, so that the
  // reaper cannot collect it in between.
  static std::unique_lock<std::mutex> hold();
  // A child its starter waits for; `release` once it has been collected.
  static void own(pid_t pid);
  static void release(pid_t pid);

  // Makes this process the reaper of its descendants' orphans and starts the
  // thread that collects the ended ones nobody waits for. Once per process;
  // later calls do nothing.
  static void adoptOrphans();
  // Collects every ended child that nobody waits for; what it collected.
  static std::vector<pid_t> reapOrphans();
  // This process's children as the kernel lists them.
  static std::vector<pid_t> list();
};

}  // namespace lumeda
