#include "localcmd/DeviceLoop.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <optional>
#include <utility>
#include <vector>

#include "base/Background.h"
#include "base/Children.h"
#include "base/Interrupt.h"
#include "base/LumedaException.h"
#include "client/LumedaClient.h"
#include "client/ServerPaths.h"
#include "localcmd/CommandRunner.h"

namespace lumeda {

struct DeviceLoop::Shared {
  std::shared_ptr<LumedaClient> client;
  std::shared_ptr<CommandHandler> handler;
  std::shared_ptr<DeviceReport> report;
};

namespace {

using Clock = std::chrono::steady_clock;

// Jobs of every loop of the process still being handled: they outlive their
// loop, and the Shell's end waits for them or ends them. Whatever is left at
// the process's exit is stopped (its command killed, its answer's post cut
// short) and joined.
struct InFlight {
  Threads jobs;

  static InFlight& all() {
    // Made after the records a job uses, so it is taken down, and its jobs
    // joined, before they are.
    static const bool recordsMade = (CommandRunner::running(), Children::hold(), true);
    (void)recordsMade;
    static InFlight inFlight;
    return inFlight;
  }
};

// Every loop of the process and how many are inside a poll: the Shell's
// end by a signal stops them all first and waits for their polls to end, so
// no job comes in behind the kill pass unseen.
struct Loops {
  std::mutex lock;
  std::condition_variable changed;
  std::vector<DeviceLoop*> loops;
  size_t polling = 0;

  static Loops& all() {
    static Loops loops;
    return loops;
  }
};

// Counts the poll thread as polling for as long as it lives.
struct Polling {
  Polling() {
    std::lock_guard guard(Loops::all().lock);
    ++Loops::all().polling;
  }
  ~Polling() {
    std::lock_guard guard(Loops::all().lock);
    --Loops::all().polling;
    Loops::all().changed.notify_all();
  }
  Polling(const Polling&) = delete;
  Polling& operator=(const Polling&) = delete;
};

// A report that fails must not take the loop down with it.
template <typename F>
void quietly(F&& f) {
  try {
    f();
  } catch (...) {
    Background::ignoreFailure(std::current_exception());
  }
}

}  // namespace

DeviceLoop::DeviceLoop(std::shared_ptr<LumedaClient> client, std::shared_ptr<CommandHandler> handler,
                       std::shared_ptr<DeviceReport> report, int32_t waitSeconds,
                       int64_t retryMillis, Timing timing)
    : shared_(std::make_shared<Shared>(Shared{std::move(client), std::move(handler), std::move(report)})),
      waitSeconds_(waitSeconds),
      retryMillis_(retryMillis),
      timing_(timing) {
  std::lock_guard guard(Loops::all().lock);
  Loops::all().loops.push_back(this);
}

DeviceLoop::~DeviceLoop() {
  {
    std::lock_guard guard(Loops::all().lock);
    std::erase(Loops::all().loops, this);
  }
  stop();
  std::lock_guard guard(threadLock_);
  if (thread_.joinable()) thread_.join();
}

void DeviceLoop::start() {
  bool expected = false;
  if (!running_.compare_exchange_strong(expected, true)) return;
  std::lock_guard guard(threadLock_);
  // A loop stopped earlier ends at its next look at its own token.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  thread_ = Background::start(THREAD_NAME, [this](std::stop_token token) { loop(token); });
}

void DeviceLoop::stop() {
  running_ = false;
  std::lock_guard guard(threadLock_);
  if (thread_.joinable()) thread_.request_stop();
}

std::string DeviceLoop::pollPath() const {
  return ServerPaths::terminalNext(waitSeconds_);
}

void DeviceLoop::loop(std::stop_token token) {
  DeviceReport& report = *shared_->report;
  LumedaClient& client = *shared_->client;
  const auto pollTimeout = std::chrono::milliseconds(int64_t{waitSeconds_} * 1000) + timing_.pollSlack;
  const auto retry = std::chrono::milliseconds(retryMillis_);

  // A plain time and a flag rather than an optional: g++ warns, wrongly,
  // that an optional time point may be read uninitialised.
  Clock::time_point streakStart{};
  bool inStreak = false;
  bool streakReported = false;
  bool doorMissingNoticed = false;
  auto going = [&] { return running_.load() && !token.stop_requested(); };
  Polling polling;

  try {
    while (going()) {
      if (!inStreak) connected_ = true;
      Reply reply;
      try {
        reply = client.get(pollPath(), std::chrono::duration_cast<LumedaClient::Timeout>(pollTimeout));
      } catch (const LumedaException& e) {
        connected_ = false;
        if (!going()) return;
        if (!inStreak) {
          streakStart = Clock::now();
          inStreak = true;
        }
        if (!streakReported && Clock::now() - streakStart >= timing_.streakReport) {
          report.error("Local commands: " + e.message() + ". Trying again.");
          streakReported = true;
        }
        Interrupt::sleep(retry);
        continue;
      }

      if (streakReported) report.notice("Local commands: the server answers again.");
      inStreak = false;
      streakReported = false;

      if (reply.status == 200) {
        connected_ = true;
        std::optional<JsonNode> job;
        try {
          job = reply.json();
        } catch (const std::exception&) {
          job.reset();  // not JSON: the job is dropped
        }
        if (job) {
          std::shared_ptr<Shared> shared = shared_;
          InFlight::all().jobs.start(
              JOB_THREAD_NAME,
              [shared, job = std::move(*job)](std::stop_token) { handle(shared, job); });
        }
      } else if (reply.status == 204) {
        connected_ = true;
      } else if (reply.status == 401 || reply.status == 403) {
        connected_ = false;
        report.error("Local commands stopped: the server says this sign-in is not good (" +
                     std::string(ServerPaths::TERMINAL) + " " +
                     std::to_string(reply.status) + ").");
        Interrupt::sleep(timing_.refusedPause);
      } else if (reply.status == 404) {
        connected_ = false;
        if (!doorMissingNoticed) {
          doorMissingNoticed = true;
          report.notice(
              "This server has no terminal door (" + std::string(ServerPaths::TERMINAL) +
              "), so its agents cannot run commands here.");
        }
        Interrupt::sleep(timing_.refusedPause);
      } else {
        connected_ = false;
        Interrupt::sleep(retry);
      }
    }
  } catch (const std::exception& e) {
    // Anything but the server's own failures is a fault here: say so once and
    // show the door as closed rather than leave "connected" standing.
    connected_ = false;
    quietly([&] {
      // Most messages are already sentences; one full stop is enough.
      std::string message = CommandHandler::describe(e);
      if (!message.empty() && message.back() == '.') message.pop_back();
      report.error("Local commands stopped after an unexpected failure: " + message + ".");
    });
  } catch (...) {
    connected_ = false;
    quietly([&] { report.error("Local commands stopped after an unexpected failure."); });
  }
}

Answer DeviceLoop::answerFor(CommandHandler& handler, const JsonNode& job) {
  std::optional<std::string> action = str(job, "action");
  if (action != "run") {
    return Answer::failed("Lumeda Shell does not know the action \"" + action.value_or("null") + "\".");
  }
  const JsonNode* arguments = member(job, "arguments");
  if (arguments && !arguments->is_null()) return handler.run(*arguments);
  return handler.run(Json::obj());
}

void DeviceLoop::handle(const std::shared_ptr<Shared>& shared, const JsonNode& job) {
  std::optional<std::string> id = str(job, "id");
  if (!id) return;

  std::optional<Answer> answer;
  try {
    answer = answerFor(*shared->handler, job);
  } catch (const std::exception& e) {
    answer = Answer::failed(CommandHandler::describe(e));
  } catch (...) {
    answer = Answer::failed("unknown failure");
  }

  DeviceReport& report = *shared->report;
  try {
    Reply reply = shared->client->post(ServerPaths::terminalAnswer(*id),
                                       answer->body());
    if (reply.status == 410)
      quietly([&] { report.notice("The agent had stopped waiting for that answer."); });
  } catch (const std::exception& e) {
    quietly([&] {
      report.error("Could not send the command's answer: " + CommandHandler::describe(e));
    });
  }
}

size_t DeviceLoop::jobsRunning() { return InFlight::all().jobs.running(); }

bool DeviceLoop::waitForRunning(const std::function<void(const std::string& command)>& waiting) {
  std::vector<std::string> said;
  for (std::vector<std::string> running = CommandRunner::running(); !running.empty();
       running = CommandRunner::running()) {
    for (const std::string& command : running) {
      if (std::find(said.begin(), said.end(), command) != said.end()) continue;
      said.push_back(command);
      waiting(command);
    }
    waitForJobs(std::chrono::milliseconds(100));
  }
  return !said.empty();
}

bool DeviceLoop::waitForJobs(std::chrono::milliseconds limit) {
  return InFlight::all().jobs.waitFor(limit);
}

void DeviceLoop::endJobs(std::chrono::milliseconds grace) {
  const auto until = Clock::now() + grace;
  {
    std::unique_lock guard(Loops::all().lock);
    for (DeviceLoop* loop : Loops::all().loops) loop->stop();
    // A stopped poll ends within moments; a job it got meanwhile is counted
    // before its thread ends.
    Loops::all().changed.wait_until(guard, until, [] { return Loops::all().polling == 0; });
  }
  CommandRunner::killAll();
  waitForJobs(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(until - Clock::now(), Clock::duration(std::chrono::milliseconds(200)))));
}

}  // namespace lumeda
