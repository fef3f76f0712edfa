#pragma once
// The Shell's child processes as one process-wide record, and the one place
// that collects them. Door commands may double-fork ("setsid cmd &") to
// escape the command's process tree, so the Shell makes itself the reaper of
// its descendants' orphans: they become its own children, where a time limit
// can find and kill them. Orphans that end, and children their starter no
// longer waits for, are collected by one reaper thread; a child that some
// part of the Shell waits for itself is recorded while it is started, and
// collected only by that part.

#include <sys/types.h>

#include <mutex>
#include <optional>
#include <vector>

namespace lumeda {

struct Children {
  // Held around starting a child and recording it with `own`, so that the
  // reaper cannot collect it in between.
  static std::unique_lock<std::mutex> hold();
  // A child its starter waits for, with `collect`.
  static void own(pid_t pid);
  // Collects an owned child that has ended: its wait status; none while it
  // runs. Collected, it is no longer owned.
  static std::optional<int> collect(pid_t pid);
  // A child nobody waits for any more: the reaper collects it once it ends.
  static void abandon(pid_t pid);

  // Makes this process the reaper of its descendants' orphans, so the reaper
  // also collects the ended ones nobody waits for. Once per process; later
  // calls do nothing.
  static void adoptOrphans();
  // Collects every ended child that nobody waits for; what it collected.
  static std::vector<pid_t> reapOrphans();
  // This process's children as the kernel lists them.
  static std::vector<pid_t> list();
};

}  // namespace lumeda
