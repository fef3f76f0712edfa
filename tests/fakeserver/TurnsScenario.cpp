#include "TurnsScenario.h"

#include <string>
#include <thread>

namespace lumeda::fake {

namespace {

std::string frame(std::string_view event, const Json& data) {
  return EventScript::frame(event, data.dump());
}

Json startedChat(const std::string& id, const Json& agentId) {
  return Json{{"id", id},
              {"workspaceId", "w1"},
              {"title", nullptr},
              {"agentId", agentId},
              {"agentName", agentId.is_null() ? Json(nullptr) : Json("Coder")},
              {"lastMessageAt", "2025-01-02T03:04:05Z"},
              {"createdAt", "2025-01-01T00:00:00Z"},
              {"spentInputTokens", 0},
              {"spentOutputTokens", 0},
              {"spentCachedInputTokens", 0},
              {"mode", "DEFAULT"},
              {"llmSessionId", "s-" + id},
              {"reasoningEffort", nullptr}};
}

}  // namespace

TurnsScenario::TurnsScenario(FakeServer& server, Flow flow) : demo_(server), flow_(flow) {
  demo_.api().turn([this](const LoggedRequest&) {
    auto feed = std::make_shared<LiveFeed>();
    EventScript script;
    script.feed = feed;
    {
      std::lock_guard lock(mutex_);
      open_.insert(feed);
      ++threads_;
    }
    std::thread([this, feed] {
      if (flow_ == Flow::Held)
        held(feed);
      else
        paced(feed);
      std::lock_guard lock(mutex_);
      open_.erase(feed);
      --threads_;
      changed_.notify_all();
    }).detach();
    Answer answer = Answer::sse(script);
    std::lock_guard lock(mutex_);
    answer.delay = holdHead_;
    return answer;
  });
  demo_.api().answer("PostDuringTurn", ApiScenario::Handler([this](const GraphqlCall&) {
    {
      std::lock_guard lock(mutex_);
      if (refusePosts_) return Answer::error(REFUSAL);
    }
    posted();
    return Answer::data(Json{{"postChatMessageDuringTurn", true}});
  }));
  server.on("POST", "^/api/chats/[^/]+/interrupt$", [this](const LoggedRequest&) {
    interrupted();
    Answer answer = Answer::json(Json{{"interrupted", true}});
    std::lock_guard lock(mutex_);
    answer.delay = holdInterrupt_;
    return answer;
  });
}

TurnsScenario::~TurnsScenario() {
  std::unique_lock lock(mutex_);
  ending_ = true;
  changed_.notify_all();
  for (const auto& feed : open_) feed->drop();
  changed_.wait(lock, [this] { return threads_ == 0; });
}

void TurnsScenario::holdStartChat(std::chrono::milliseconds hold) {
  demo_.api().answer("StartChat", ApiScenario::Handler([this, hold](const GraphqlCall& call) {
    const Json& input = call.variables["input"];
    Json agent = input.contains("agentId") ? input["agentId"] : Json(nullptr);
    Answer answer = Answer::data(
        Json{{"startChat", startedChat("c" + std::to_string(200 + ++chatsStarted_), agent)}});
    answer.delay = hold;
    return answer;
  }));
}

void TurnsScenario::refusePostDuringTurn(bool on) {
  std::lock_guard lock(mutex_);
  refusePosts_ = on;
}

void TurnsScenario::holdInterrupt(std::chrono::milliseconds hold) {
  std::lock_guard lock(mutex_);
  holdInterrupt_ = hold;
}

void TurnsScenario::holdStreamHead(std::chrono::milliseconds hold) {
  std::lock_guard lock(mutex_);
  holdHead_ = hold;
}

void TurnsScenario::readAfter(std::chrono::milliseconds after) {
  std::lock_guard lock(mutex_);
  readAfter_ = after;
}

void TurnsScenario::chunkBytes(size_t bytes) {
  std::lock_guard lock(mutex_);
  chunkBytes_ = bytes;
}

void TurnsScenario::pace(std::chrono::milliseconds every, std::chrono::milliseconds length) {
  std::lock_guard lock(mutex_);
  every_ = every;
  length_ = length;
}

bool TurnsScenario::sleep(std::chrono::milliseconds d) {
  std::unique_lock lock(mutex_);
  return !changed_.wait_for(lock, d, [this] { return ending_; });
}

void TurnsScenario::paced(const std::shared_ptr<LiveFeed>& feed) {
  std::chrono::milliseconds every, length;
  size_t bytes;
  {
    std::lock_guard lock(mutex_);
    every = every_;
    length = length_;
    bytes = chunkBytes_;
  }
  auto chunk = [bytes](int64_t n) {
    std::string text = "Chunk " + std::to_string(n) + ".";
    while (text.size() + 2 < bytes)
      text += " Line of the long answer, with **bold** and `code`, paced to fill a megabyte.";
    return text + "\n\n";
  };
  feed->push(frame("session", {{"id", "s-paced"}}));
  const int64_t chunks = std::max<int64_t>(1, length / every);
  for (int64_t n = 1; n <= chunks; ++n) {
    if (!sleep(every)) return;
    deliverReads(*feed);
    feed->push(frame("chunk", {{"text", chunk(n)}}));
  }
  feed->push(frame("chunk", {{"text", "The end."}}));
  feed->push(frame("answered", Json::object()));
  feed->push(frame("done", {{"inputTokens", 100}, {"outputTokens", 40}}));
  feed->finish();
}

void TurnsScenario::held(const std::shared_ptr<LiveFeed>& feed) {
  int64_t before;
  {
    std::lock_guard lock(mutex_);
    before = interrupts_;
  }
  feed->push(frame("session", {{"id", "s-held"}}));
  feed->push(frame("chunk", {{"text", "Working on it.\n\n"}}));
  {
    std::unique_lock lock(mutex_);
    // Bounded: a test that never interrupts still ends.
    if (!changed_.wait_for(lock, std::chrono::seconds(120),
                           [&] { return ending_ || interrupts_ > before; }) ||
        ending_)
      return;
  }
  if (!sleep(std::chrono::milliseconds(2000))) return;
  feed->push(frame("chunk", {{"text", "The last chunk.\n\n"}}));
  feed->push(frame("answered", Json::object()));
  feed->push(frame("done", {{"inputTokens", 50}, {"outputTokens", 8}}));
  feed->finish();
}

void TurnsScenario::posted() {
  std::lock_guard lock(mutex_);
  posts_.push_back(std::chrono::steady_clock::now());
}

void TurnsScenario::deliverReads(LiveFeed& feed) {
  std::lock_guard lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  while (!posts_.empty() && posts_.front() + readAfter_ <= now) {
    posts_.erase(posts_.begin());
    feed.push(frame("personRead", {{"text", ""}}));
  }
}

void TurnsScenario::interrupted() {
  std::lock_guard lock(mutex_);
  ++interrupts_;
  changed_.notify_all();
}

}  // namespace lumeda::fake
