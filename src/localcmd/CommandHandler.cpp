#include "localcmd/CommandHandler.h"

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <optional>
#include <typeinfo>

#include "base/Text.h"

namespace lumeda {

namespace {

constexpr const char* FORBIDDEN = "Your rules forbid this command.";
constexpr const char* DECLINED = "The person declined to run it.";

std::string typeName(const std::exception& e) {
  int status = 0;
  char* name = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status);
  std::string out = status == 0 && name ? name : typeid(e).name();
  std::free(name);
  return out;
}

}  // namespace

std::string CommandHandler::describe(const std::exception& e) {
  std::string what = e.what();
  return what.empty() ? typeName(e) : what;
}

CommandHandler::CommandHandler(std::shared_ptr<const CommandPolicy> policy, CommandRunner runner,
                               std::shared_ptr<Approver> approver,
                               std::shared_ptr<DeviceReport> report, Mode mode, KeepRule keepRule)
    : policy_(std::move(policy)),
      runner_(std::move(runner)),
      approver_(std::move(approver)),
      report_(std::move(report)),
      mode_(std::move(mode)),
      keepRule_(std::move(keepRule)) {}

JsonNode CommandHandler::resultObject(const RunResult& result, const std::string& approval) {
  JsonNode out = Json::obj();
  out["exitCode"] = result.exitCode;
  out["stdout"] = result.stdout;
  out["stderr"] = result.stderr;
  out["truncated"] = result.truncated;
  out["seconds"] = result.seconds;
  out["approval"] = approval;
  if (result.timedOut) out["timedOut"] = true;
  return out;
}

Answer CommandHandler::run(const JsonNode& arguments) {
  std::optional<std::string> command = str(arguments, "command");
  if (!command || Text::isBlank(*command)) return Answer::failed("No command was given.");

  RunRequest request;
  request.command = *command;
  request.cwd = str(arguments, "cwd");
  if (std::optional<int64_t> t = longOf(arguments, "timeoutSeconds"))
    request.timeoutSeconds = static_cast<int32_t>(static_cast<uint32_t>(*t));
  request.dangerous = boolOf(arguments, "dangerous").value_or(false);
  request.reason = str(arguments, "reason");

  std::shared_ptr<const CommandPolicy> policy = policy_.load();
  Decision decision = policy->decide(request.command, request.dangerous, mode_());

  std::string approval = "auto";
  if (decision.verdict == Verdict::DENY) {
    report_->refused(request, FORBIDDEN);
    return Answer::failed(FORBIDDEN);
  }
  if (decision.verdict == Verdict::ASK) {
    std::optional<Approval> answer;
    {
      std::lock_guard guard(lock_);
      answer = approver_->ask(request, decision);
    }
    if (answer->isDeclined()) {
      report_->refused(request, DECLINED);
      return Answer::failed(DECLINED);
    }
    if (const Approval::Pattern* p = answer->asPattern()) {
      // Only keeping the rule may fail here; a failing report must not be
      // told as a rule that was not kept.
      std::optional<std::string> path;
      try {
        path = keepRule_(p->pattern);
      } catch (const std::exception& e) {
        report_->error("Could not keep the allow rule: " + describe(e));
      }
      if (path) report_->notice("Allow rule " + p->pattern + " kept in " + *path + ".");
    }
    approval = "person";
  }

  report_->running(request, approval);
  RunResult result;
  try {
    result = runner_.run(request);
  } catch (const CommandRunner::Ending& e) {
    report_->refused(request, e.message());
    return Answer::failed(e.message());
  } catch (const std::exception& e) {
    std::string description = describe(e);
    report_->error("Could not run it: " + description);
    return Answer::failed("It could not be started: " + description);
  }
  report_->ran(request, result, approval);
  return Answer::done(resultObject(result, approval));
}

}  // namespace lumeda
