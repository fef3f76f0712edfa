#pragma once
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/LumedaException.h"
#include "proc/ChildProcess.h"
#include "localcmd/RunRequest.h"
#include "localcmd/RunResult.h"

namespace lumeda {

// Runs one approved command in a shell with a time limit, keeping the tail of
// each output stream. Holds no mutable state, so several commands may run at
// once through one runner.
class CommandRunner {
 public:
  static constexpr int32_t OUTPUT_LIMIT = 30000;
  static constexpr int32_t DEFAULT_TIMEOUT_SECONDS = 120;
  static constexpr int32_t MAX_TIMEOUT_SECONDS = 3600;

  explicit CommandRunner(std::optional<std::string> shell);
  CommandRunner(std::optional<std::string> shell, std::filesystem::path startDirectory,
                int32_t outputLimit = OUTPUT_LIMIT);

  // Throws LumedaException when the directory is missing or the process
  // cannot be started.
  RunResult run(const RunRequest& request) const;
  std::filesystem::path resolveDirectory(const std::optional<std::string>& directory) const;

  // Kills the process and every descendant, including ones that left its
  // process group, and waits up to 5 s for the process itself.
  static void killTree(ChildProcess& process);
  // Kills every process that carries a command's marker in its environment.
  static void killMarked(const std::string& marker);
  // Kills every command running now with all it started, for the Shell's own
  // end; their runs then return with what they had, marked as killed. From
  // then on `run` starts nothing and throws `Ending`.
  static void killAll();
  // Whether a kill pass has begun.
  static bool ending();
  // Lets commands start again after a kill pass, for a process that goes on
  // (tests).
  static void startAgain();

  // Thrown by `run` once the Shell is ending: the command was not started.
  struct Ending : LumedaException {
    Ending() : LumedaException("Lumeda Shell was ending, so the command was not started.") {}
  };

  // Where a run may be held by a test: before it is let in, and once listed
  // but before its process starts.
  enum class Stage { ADMIT, START };
  // Every run calls `hold` at each stage on its own thread; none to stop.
  static void holdBeforeStart(std::function<void(Stage)> hold);
  // The commands running now, oldest first.
  static std::vector<std::string> running();
  static std::string nullDevice();
  // The limit asked for, the default when none, within 1 to MAX_TIMEOUT_SECONDS.
  static int32_t timeLimit(std::optional<int32_t> asked);

  const std::optional<std::string>& shell() const { return shell_; }
  const std::filesystem::path& startDirectory() const { return startDirectory_; }
  int32_t outputLimit() const { return outputLimit_; }

 private:
  static void holdAt(Stage stage);

  std::optional<std::string> shell_;
  std::filesystem::path startDirectory_;
  int32_t outputLimit_;
};

}  // namespace lumeda
