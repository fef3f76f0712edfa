#pragma once
// Answers that take their time, for the keys a person types while an agent
// works: a paced answer (a chunk every 300 ms for 8 s), a held answer (one
// chunk, then the last one 2 s after the interrupt request), a held chat
// start, a "personRead" event after each message posted into the running
// turn, and a server that refuses such messages. Built on the demo world
// (workspace Home, agents Coder and Scout, token lmd_demo).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "DemoScenario.h"
#include "FakeServer.h"
#include "LiveFeed.h"

namespace lumeda::fake {

class TurnsScenario {
 public:
  enum class Flow {
    Paced,  // a chunk every `pace` for `length`, then the end
    Held,   // one chunk; the last one 2 s after the interrupt request arrives
  };

  TurnsScenario(FakeServer& server, Flow flow);
  TurnsScenario(const TurnsScenario&) = delete;
  TurnsScenario& operator=(const TurnsScenario&) = delete;
  ~TurnsScenario();

  DemoScenario& demo() { return demo_; }

  // The chat start answers only after `hold`.
  void holdStartChat(std::chrono::milliseconds hold);
  // Messages posted into a running turn are refused with this message.
  void refusePostDuringTurn(bool on);
  // The interrupt request is answered only after `hold`.
  void holdInterrupt(std::chrono::milliseconds hold);
  // The turn's stream sends its headers only after `hold`.
  void holdStreamHead(std::chrono::milliseconds hold);
  void pace(std::chrono::milliseconds every, std::chrono::milliseconds length);
  // Each paced chunk is a paragraph of about this many bytes instead of
  // "Chunk <n>." (a long answer streamed over the paced time).
  void chunkBytes(size_t bytes);
  // A message posted into the running turn is read (a "personRead" event)
  // at the paced answer's first step this long after the post.
  void readAfter(std::chrono::milliseconds after);

  static constexpr const char* REFUSAL = "This chat takes no messages while it works.";

 private:
  void paced(const std::shared_ptr<LiveFeed>& feed);
  void held(const std::shared_ptr<LiveFeed>& feed);
  void posted();
  void deliverReads(LiveFeed& feed);
  void interrupted();
  // Waits `d` or until the scenario ends; false when it ended.
  bool sleep(std::chrono::milliseconds d);

  DemoScenario demo_;
  const Flow flow_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::shared_ptr<LiveFeed>> open_;
  int64_t interrupts_ = 0;
  bool ending_ = false;
  bool refusePosts_ = false;
  std::chrono::milliseconds holdStart_{0};
  std::chrono::milliseconds holdInterrupt_{0};
  std::chrono::milliseconds holdHead_{0};
  std::chrono::milliseconds every_{300};
  std::chrono::milliseconds length_{8000};
  std::chrono::milliseconds readAfter_{1500};
  size_t chunkBytes_ = 0;
  std::vector<std::chrono::steady_clock::time_point> posts_;
  int64_t threads_ = 0;
  std::atomic<int64_t> chatsStarted_{0};
};

}  // namespace lumeda::fake
