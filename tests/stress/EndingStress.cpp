// Ends `lumeda -p` by signals at random moments around the door handing out
// a job, many times over, and checks each run: ended within 2 s of its
// signal, no command of it left running, and every job it took answered. Run by scripts/stress_endings.sh
// (not by CTest: it takes minutes).
//
//   ending_stress LUMEDA_BINARY RUNS [WORKERS]
//
// Prints one line per failed run and a closing figure; exits 1 when any run
// failed.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "fakeserver/ApiScenario.h"
#include "fakeserver/EventScript.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/TerminalDoor.h"
#include "support/PrintProcess.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace lumeda;
using Clock = std::chrono::steady_clock;

struct Tally {
  std::mutex lock;
  int runs = 0;
  int failed = 0;
  int answered = 0;
  int received = 0;  // jobs the Shell took before it ended
  int early = 0;  // signalled within 20 ms after the job was handed out
  double slowest = 0;
};

enum class Moment { BEFORE_JOB, FIRST_20_MS, LATER };

// One run; a sentence when it failed.
std::optional<std::string> once(const std::string& binary, int run, std::mt19937& random,
                                Tally& tally) {
  fake::FakeServer server;
  fake::ApiScenario api(server);
  fake::TerminalDoor door(server);
  test::TempDir dir;
  const fs::path config = dir / "lumeda-shell.json";
  test::writeFile(config, "{\"server\":\"" + server.url() +
                              "\",\"token\":\"tok\",\"shell\":\"sh\","
                              "\"commands\":{\"allow\":[],\"ask\":[],\"deny\":[]}}\n");
  fake::EventScript hang(fake::EventScript::frame("chunk", "{\"text\":\"Working.\"}"));
  hang.end = fake::EventScript::End::Hang;
  api.turn(hang);

  // A length no other run's command has.
  const std::string length = "3013." + std::to_string(::getpid()) + std::to_string(run);
  const int signals[] = {SIGINT, SIGTERM, SIGHUP};
  const int number = signals[random() % 3];
  const int pick = static_cast<int>(random() % 4);
  const Moment moment = pick == 0 ? Moment::BEFORE_JOB : pick == 3 ? Moment::LATER : Moment::FIRST_20_MS;
  const auto delay = moment == Moment::LATER ? std::chrono::microseconds(20'000 + random() % 980'000)
                                             : std::chrono::microseconds(random() % 20'000);

  test::PrintProcess print;
  if (!print.start(binary, config, dir.path())) return "could not start lumeda";
  bool polling = false;
  for (int i = 0; i < 600 && !polling; ++i) {
    polling = door.held() >= 1;
    if (!polling) std::this_thread::sleep_for(10ms);
  }
  if (!polling) return "never polled the door";

  std::optional<std::string> id;
  if (moment != Moment::BEFORE_JOB)
    id = door.run(fake::Json{{"command", "sleep " + length}, {"timeoutSeconds", 600}});
  std::this_thread::sleep_for(delay);
  const pid_t pid = print.pid();
  const auto signalled = Clock::now();
  ::kill(pid, number);
  // Queued at once after the signal: taken only by a poll that was not stopped.
  if (moment == Moment::BEFORE_JOB)
    id = door.run(fake::Json{{"command", "sleep " + length}, {"timeoutSeconds", 600}});
  std::optional<int> status = print.finished(10s);
  const double took = std::chrono::duration<double>(Clock::now() - signalled).count();

  bool left = !test::processesRunning({"sleep", length}).empty();
  for (int i = 0; i < 30 && left; ++i) {
    std::this_thread::sleep_for(100ms);
    left = !test::processesRunning({"sleep", length}).empty();
  }
  const bool answered = id && door.waitForAnswer(*id, moment == Moment::BEFORE_JOB ? 100ms : 1s);
  // The Shell reports every job it took on its error output; one the server
  // handed out just as the poll was stopped may never have reached it.
  const bool received = test::readFile(dir / "err").find("sleep " + length) != std::string::npos;
  {
    std::lock_guard guard(tally.lock);
    if (answered) ++tally.answered;
    if (received) ++tally.received;
    if (moment == Moment::FIRST_20_MS) ++tally.early;
    if (took > tally.slowest) tally.slowest = took;
  }
  const std::string what = std::string(sigabbrev_np(number)) + " " +
                           std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(delay).count()) +
                           " us " + (moment == Moment::BEFORE_JOB ? "before the job" : "after the job");
  if (!status) {
    // Collected by PrintProcess's destructor; its command is looked for below.
    ::kill(pid, SIGKILL);
    return what + ": still running 10 s after the signal";
  }
  if (took > 2.0) return what + ": ended " + std::to_string(took) + " s after the signal";
  if (received && !answered) return what + ": took its job and never answered it";
  if (left) {
    for (pid_t p : test::processesRunning({"sleep", length})) ::kill(p, SIGKILL);
    return what + ": left its command running";
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s LUMEDA_BINARY RUNS [WORKERS]\n", argv[0]);
    return 2;
  }
  const std::string binary = argv[1];
  const int runs = std::atoi(argv[2]);
  const int workers = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
  std::atomic<int> next{0};
  Tally tally;
  std::vector<std::thread> threads;
  for (int w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      std::mt19937 random(static_cast<unsigned>(::getpid()) * 7919u + static_cast<unsigned>(w));
      for (int run = next++; run < runs; run = next++) {
        std::optional<std::string> failure = once(binary, run, random, tally);
        std::lock_guard guard(tally.lock);
        ++tally.runs;
        if (failure) {
          ++tally.failed;
          std::printf("run %d: %s\n", run, failure->c_str());
          std::fflush(stdout);
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  std::printf("%d runs, %d failed, %d signalled within 20 ms of a job; %d jobs taken by the Shell, "
              "%d answers posted; slowest end %.3f s after its signal\n",
              tally.runs, tally.failed, tally.early, tally.received, tally.answered, tally.slowest);
  return tally.failed == 0 ? 0 : 1;
}
