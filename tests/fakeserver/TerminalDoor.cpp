#include "TerminalDoor.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace lumeda::fake {

namespace {
constexpr const char* ANSWERS = "/api/terminal/answers/";
}

struct TerminalDoor::State {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::string, std::deque<Json>> queues;  // "" is for any instance
  std::vector<Poll> polls;
  std::vector<Posted> answers;
  std::optional<int> refuse;
  std::optional<std::chrono::milliseconds> holdAtMost;
  int answerStatus = 200;
  size_t held = 0;
  bool closed = false;
  int nextId = 0;

  // The next job for an instance: its own queue first, then the shared one.
  std::optional<Json> take(const std::string& instance) {
    for (const std::string& key : {instance, std::string()}) {
      auto it = queues.find(key);
      if (it != queues.end() && !it->second.empty()) {
        Json job = std::move(it->second.front());
        it->second.pop_front();
        return job;
      }
    }
    return std::nullopt;
  }
};

TerminalDoor::TerminalDoor(FakeServer& server) : state_(std::make_shared<State>()) {
  std::shared_ptr<State> state = state_;
  FakeServer* owner = &server;

  server.on("GET", "/api/terminal/next", [state, owner](const LoggedRequest& req) {
    Poll poll{req.param("instance").value_or(""), req.param("wait").value_or(""),
              req.param("client").value_or(""), req.param("version").value_or(""), req};
    std::unique_lock lock(state->mutex);
    state->polls.push_back(poll);
    state->changed.notify_all();
    if (state->refuse) return Answer::empty(*state->refuse);

    std::chrono::milliseconds hold{0};
    try {
      hold = std::chrono::seconds(std::max(0, std::stoi(poll.wait)));
    } catch (const std::exception&) {
      hold = std::chrono::milliseconds(0);
    }
    auto since = std::chrono::steady_clock::now();
    // A shorter hold set meanwhile also ends the polls already held.
    auto due = [&] {
      auto limit = state->holdAtMost ? std::min(hold, *state->holdAtMost) : hold;
      return std::chrono::steady_clock::now() >= since + limit;
    };

    ++state->held;
    state->changed.notify_all();
    std::optional<Json> job;
    // Short slices, so a stopping server or a closed door is seen at once.
    while (!(job = state->take(poll.instance)) && !state->closed && !owner->stopping() && !due()) {
      state->changed.wait_for(lock, std::chrono::milliseconds(20));
    }
    --state->held;
    state->changed.notify_all();
    if (job) return Answer::json(*job);
    return Answer::empty(204);
  });

  server.on("POST", std::string("^") + ANSWERS + ".+$", [state](const LoggedRequest& req) {
    std::string id = req.path.substr(std::string(ANSWERS).size());
    // The path arrives percent-decoded; the Shell writes a blank as "+".
    std::replace(id.begin(), id.end(), '+', ' ');
    std::lock_guard lock(state->mutex);
    state->answers.push_back(Posted{id, req.json(), req});
    state->changed.notify_all();
    if (state->answerStatus == 200) return Answer::json(Json{{"accepted", true}});
    return Answer::json(Json{{"message", "Nobody is waiting for that answer."}}, state->answerStatus);
  });
}

TerminalDoor::~TerminalDoor() {
  std::lock_guard lock(state_->mutex);
  state_->closed = true;
  state_->changed.notify_all();
}

void TerminalDoor::push(Json job, std::string instance) {
  std::lock_guard lock(state_->mutex);
  state_->queues[instance].push_back(std::move(job));
  state_->changed.notify_all();
}

std::string TerminalDoor::run(Json arguments, std::string instance) {
  std::string id;
  {
    std::lock_guard lock(state_->mutex);
    id = "job-" + std::to_string(++state_->nextId);
  }
  push(Json{{"id", id}, {"action", "run"}, {"arguments", std::move(arguments)}}, std::move(instance));
  return id;
}

void TerminalDoor::refuse(std::optional<int> status) {
  std::lock_guard lock(state_->mutex);
  state_->refuse = status;
}

void TerminalDoor::holdAtMost(std::optional<std::chrono::milliseconds> hold) {
  std::lock_guard lock(state_->mutex);
  state_->holdAtMost = hold;
}

void TerminalDoor::answerStatus(int status) {
  std::lock_guard lock(state_->mutex);
  state_->answerStatus = status;
}

std::vector<TerminalDoor::Poll> TerminalDoor::polls() const {
  std::lock_guard lock(state_->mutex);
  return state_->polls;
}

std::vector<TerminalDoor::Posted> TerminalDoor::answers() const {
  std::lock_guard lock(state_->mutex);
  return state_->answers;
}

std::optional<TerminalDoor::Posted> TerminalDoor::waitForAnswer(const std::string& id,
                                                                std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  std::optional<Posted> found;
  state_->changed.wait_for(lock, timeout, [&] {
    for (const Posted& p : state_->answers) {
      if (p.id == id) {
        found = p;
        return true;
      }
    }
    return false;
  });
  return found;
}

bool TerminalDoor::waitForPolls(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->polls.size() >= count; });
}

size_t TerminalDoor::held() const {
  std::lock_guard lock(state_->mutex);
  return state_->held;
}

}  // namespace lumeda::fake
