#pragma once
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/Json.h"
#include "localcmd/Answer.h"
#include "localcmd/Approver.h"
#include "localcmd/CommandPolicy.h"
#include "localcmd/CommandRunner.h"
#include "localcmd/DeviceReport.h"

namespace lumeda {

// Turns one "run" job into an answer: reads the arguments, asks the policy,
// asks the person where the policy says so (one question on the screen at a
// time), keeps an allow rule when asked to, runs the command and reports
// every step. Called on each job's own thread.
//
// Command threads may still run after the front end has moved on, so the
// handler shares the ownership of its approver and report.
class CommandHandler {
 public:
  using Mode = std::function<std::string()>;
  // Keeps the pattern as an allow rule, puts a policy built from the changed
  // rules in place, and gives the configuration file's path; may throw.
  using KeepRule = std::function<std::string(const std::string& pattern)>;

  CommandHandler(std::shared_ptr<const CommandPolicy> policy, CommandRunner runner,
                 std::shared_ptr<Approver> approver, std::shared_ptr<DeviceReport> report,
                 Mode mode, KeepRule keepRule);

  std::shared_ptr<const CommandPolicy> policy() const { return policy_.load(); }
  void policy(std::shared_ptr<const CommandPolicy> replacement) { policy_.store(std::move(replacement)); }
  const CommandRunner& runner() const { return runner_; }

  Answer run(const JsonNode& arguments);

  // The result object sent back for a finished run.
  static JsonNode resultObject(const RunResult& result, const std::string& approval);
  // A failure for the person or the agent: its message, or the name of its
  // type when it has none.
  static std::string describe(const std::exception& e);

 private:
  std::atomic<std::shared_ptr<const CommandPolicy>> policy_;
  CommandRunner runner_;
  const std::shared_ptr<Approver> approver_;
  const std::shared_ptr<DeviceReport> report_;
  Mode mode_;
  KeepRule keepRule_;
  std::mutex lock_;
};

}  // namespace lumeda
