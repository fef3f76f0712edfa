#pragma once
// One chat as the Shell sees it: the workspace and agent it talks to, the
// approval mode, the reasoning effort, the chat record once it exists on the
// server, the model session serving it, the usage so far, the token-rate
// meter, the stream of the turn being read and the live counters of the
// status bar. The chat is opened on the server only when first needed.
//
// Threads: the owner (the session's main thread or the print mode) calls
// everything that changes the chat; `interrupt` comes from the key reader or
// the interrupt handler while `send` blocks; `sessionSoFar` from the
// live-usage thread; `syncMode` also from a short background thread;
// `heard` and `following` from a follower's reading thread. No lock is held
// across a server call: every field another thread may read is an immutable
// value replaced whole (its holder locks only to swap a pointer) or an atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/Agent.h"
#include "client/Api.h"
#include "client/Chat.h"
#include "client/ChatEvent.h"
#include "client/ResponseStream.h"
#include "client/Speeds.h"
#include "client/Usage.h"
#include "client/Workspace.h"

namespace lumeda {

class Conversation {
 public:
  using OnEvent = std::function<void(const ChatEvent&)>;

  static constexpr std::string_view NOTHING_RUNNING = "Nothing is running.";
  static constexpr std::string_view INTERRUPTING = "Interrupting… (Ctrl+C again to stop waiting)";
  static constexpr std::string_view STOPPED_WAITING = "Stopped waiting for the answer.";

  // `clock` feeds the token-rate meter (wall-clock milliseconds); the system
  // clock when not given.
  Conversation(Api& api, Workspace workspace, std::optional<Agent> agent, std::string mode,
               Speeds::Clock clock = {});
  Conversation(const Conversation&) = delete;
  Conversation& operator=(const Conversation&) = delete;

  // The person's own Personal Coder, which the server can offer in place of
  // an agent.
  static Agent personalCoderAgent();
  // The agent a started chat names.
  static Agent agentOf(const Chat& chat);

  Api& api() const { return api_; }
  Workspace workspace() const { return *workspace_.load(); }
  std::optional<Agent> agent() const { return get(agent_); }
  std::string mode() const { return *mode_.load(); }
  std::optional<Chat> chat() const { return get(chat_); }
  Usage usage() const { return *usage_.load(); }
  std::optional<std::string> effort() const { return get(effort_); }
  std::optional<std::string> llmSessionId() const { return get(llmSessionId_); }
  Speeds& speeds() { return speeds_; }
  const Speeds& speeds() const { return speeds_; }
  int32_t waitingToBeRead() const { return waitingToBeRead_.load(); }
  bool interruptedOnce() const { return interruptedOnce_.load(); }
  bool personalCoder() const { return personalCoder_.load(); }
  // An estimate of the tokens written so far in the running turn.
  int64_t writingSoFar() const { return streamedChars_.load() / 4; }

  void setWorkspace(Workspace workspace);
  void setAgent(std::optional<Agent> agent);
  void setMode(std::string mode);

  // The chat, started on the server when there is none yet.
  Chat open();
  // Switch to an agent of the workspace.
  void choose(const Agent& agent);
  // Switch to the person's own Personal Coder.
  void choosePersonalCoder();
  // Absent clears the effort.
  void chooseEffort(std::optional<std::string> effort);
  // Puts an effort back without telling the server (after it refused a new one).
  void keepEffort(std::optional<std::string> effort) { put(effort_, std::move(effort)); }
  // Brings the server's chat mode into line with `mode`.
  void syncMode();

  // One turn: opens the chat, syncs the mode, posts the message and hands
  // every event of the answer to `onEvent` on the calling thread. Returns
  // when the answer ended or a second interrupt closed the stream; a refusal,
  // a network failure or a connection lost before the answer was done is a
  // LumedaException.
  void send(std::string_view text, const std::vector<std::string>& attachmentIds, bool voice,
            const OnEvent& onEvent);
  // A turn begins now, before its send: interrupts from here on count for
  // it, and the send that follows keeps them. Without this the send begins
  // the turn itself.
  void beginTurn();
  void send(std::string_view text, const OnEvent& onEvent) { send(text, {}, false, onEvent); }

  // Updates the live counters from one event (also for followed streams).
  void heard(const ChatEvent& event);
  // Re-reads the chat from the server; never fails.
  void refresh();
  // Runs a request somewhere (another thread) or at once.
  using Poster = std::function<void(std::function<void()>)>;
  // The first call in a turn asks the server to interrupt, through `post`
  // when given (so a server that holds the request never holds the caller),
  // else on the calling thread; later ones close the stream being read, or,
  // while the answer's head is still awaited, the stream as it opens.
  // Returns the sentence for the person; never fails.
  std::string interrupt(const Poster& post = {});
  // Continues an existing chat.
  void resume(const Chat& chat);
  // Raises the usage to a running session's live counts; true when it rose.
  bool sessionSoFar(int64_t inputTokens, int64_t outputTokens);
  // Forgets the chat, so that the next message starts a new one.
  void clear();
  // Another reader's stream becomes the one a second interrupt closes; none
  // empties the holder.
  void following(std::shared_ptr<ResponseStream> stream);
  // One more message was sent into the running turn.
  void sentNow() { waitingToBeRead_.fetch_add(1); }

 private:
  // A value several threads read: replaced whole, never changed in place.
  // A small lock rather than std::atomic<std::shared_ptr>: the lock is held
  // only to copy or swap a pointer, and thread checkers see it for what it is.
  template <class T>
  class Shared {
   public:
    std::shared_ptr<T> load() const {
      std::lock_guard lock(mutex_);
      return value_;
    }
    void store(std::shared_ptr<T> value) {
      {
        std::lock_guard lock(mutex_);
        value_.swap(value);
      }
      // The old value, if this was its last holder, goes outside the lock.
    }
    // `change` maps the current value to a new one, or to nothing to keep
    // it; no other replacement can come between the read and the write.
    // Without a value nothing changes.
    template <class F>
    bool update(F change) {
      std::shared_ptr<T> old;
      std::lock_guard lock(mutex_);
      if (!value_) return false;
      auto next = change(*value_);
      if (!next) return false;
      old = std::exchange(value_, std::make_shared<T>(std::move(*next)));
      return true;
    }

   private:
    mutable std::mutex mutex_;
    std::shared_ptr<T> value_;
  };

  template <class T>
  static std::optional<T> get(const Shared<const T>& field) {
    auto value = field.load();
    return value ? std::optional<T>(*value) : std::nullopt;
  }
  template <class T>
  static void put(Shared<const T>& field, std::optional<T> value) {
    field.store(value ? std::make_shared<const T>(std::move(*value)) : nullptr);
  }

  void setChat(std::optional<Chat> chat) { put(chat_, std::move(chat)); }
  void handle(const ChatEvent& event);

  Api& api_;
  Shared<const Workspace> workspace_;
  Shared<const Agent> agent_;
  Shared<const std::string> mode_;
  Shared<const Chat> chat_;
  Shared<const Usage> usage_;
  Shared<const std::string> effort_;
  Shared<const std::string> llmSessionId_;
  Speeds speeds_;
  Shared<ResponseStream> openStream_;
  std::atomic<int64_t> streamedChars_{0};
  std::atomic<int64_t> writingChars_{0};
  std::atomic<int32_t> waitingToBeRead_{0};
  std::atomic<bool> interruptedOnce_{false};
  // A second interrupt came before the turn's stream was open.
  std::atomic<bool> stopWaiting_{false};
  std::atomic<bool> begun_{false};
  std::atomic<bool> personalCoder_{false};
};

}  // namespace lumeda
