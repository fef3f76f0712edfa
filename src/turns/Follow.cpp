#include "turns/Follow.h"

#include <termios.h>

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>

#include "base/Background.h"
#include "base/Cleanup.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/ChatEvent.h"
#include "client/Conversation.h"
#include "client/LumedaClient.h"
#include "client/ReadPause.h"
#include "render/TurnRenderer.h"
#include "session/Interactive.h"
#include "tty/TtyInput.h"
#include "turns/SessionOutput.h"

namespace lumeda {

class Follow::Ticker {
 public:
  Ticker(Interactive& session, std::function<void()> tick)
      : thread_(Background::start(
            "lumeda-shell-ticker",
            [this, &session, tick = std::move(tick)](std::stop_token) {
              int64_t count = 0;
              while (session.phase.load() == Phase::TURN) {
                tick();
                if (++count % 10 == 0) session.footer();
                std::unique_lock guard(lock_);
                if (wake_.wait_for(guard, std::chrono::milliseconds(TICK_MILLIS),
                                   [this] { return stop_; }))
                  return;
              }
            },
            Background::ignoreFailure)) {}
  ~Ticker() {
    {
      std::lock_guard guard(lock_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::jthread thread_;
};

Follow::Follow(Interactive& session, Services services)
    : session_(session), services_(std::move(services)) {}

std::string Follow::followPath(const std::string& chatId) {
  return "/api/chats/" + LumedaClient::segment(chatId) + "/follow?wait=true";
}

std::vector<std::string> Follow::below() const {
  return services_.below ? services_.below() : std::vector<std::string>{};
}

void Follow::keyLoop() {
  if (services_.keysDuringTurn) {
    services_.keysDuringTurn();
    return;
  }
  Interactive& s = session_;
  TtyInput& keys = s.terminal()->keys();
  auto following = [&s] {
    if (s.phase.load() != Phase::TURN) return false;
    if (!s.promptFollow.load()) return true;
    const std::shared_ptr<const std::string> viewing = s.viewing.load();
    const std::shared_ptr<const Subagent> viewed = s.viewed.load();
    return viewing && !viewing->empty() && viewed && viewed->working();
  };
  while (following()) {
    if (services_.ask) {
      if (std::optional<std::shared_ptr<const Pending>> pending = s.approvals.poll())
        services_.ask(*pending);
    }
    const int32_t key = keys.readWakingOn(KEY_MILLIS, TtyInput::TURN_ENDED);
    if (key == TtyInput::EXPIRED || key == TtyInput::WOKEN) continue;
    if (key < 0) return;
    const bool loneEsc = key == 27 && keys.peek(30) < 0;
    if (key == 27 && !loneEsc) Interactive::drainSequence(keys);
    if (key != 3 && !loneEsc) continue;
    if (s.promptFollow.load()) {
      s.showMain();
      return;
    }
    if (services_.interruptTurn) {
      services_.interruptTurn();
    } else if (auto conversation = s.turnConversation.load()) {
      const std::string message = conversation->interrupt();
      if (auto region = s.region()) region->halt("Interrupted");
      s.say("");
      s.say(s.theme().warning(message));
      s.say("");
    }
  }
}

namespace {

// The key reader of a followed chat. Before it is joined the phase leaves
// TURN, which ends its loop; an approval it shows is answered first.
class KeyReader {
 public:
  KeyReader(Interactive& session, std::function<void()> loop)
      : session_(session),
        // A failed key read ends the key loop and nothing else.
        thread_(Background::start(
            std::string(Follow::KEYS_THREAD), [loop = std::move(loop)](std::stop_token) { loop(); },
            Background::ignoreFailure)) {}
  ~KeyReader() { stop(); }
  void stop() {
    session_.phase.store(Phase::OTHER);
    if (!thread_.joinable()) return;
    TtyInput& keys = session_.terminal()->keys();
    keys.wake(TtyInput::TURN_ENDED);
    thread_.join();
    keys.takeReasons(TtyInput::TURN_ENDED);
  }

 private:
  Interactive& session_;
  std::jthread thread_;
};

}  // namespace

std::function<void()> Follow::tick() const {
  if (services_.tickTurn) return services_.tickTurn;
  return [region = session_.region()] {
    if (region) region->tick();
  };
}

void Follow::startRegion(bool woken) {
  const std::shared_ptr<LiveRegion> region = session_.region();
  if (!region) return;
  region->setThinkingHint(services_.detailsHint ? services_.detailsHint() : std::string());
  if (woken) region->phase("woken", session_.theme().muted("Taking your answer"));
  region->start(true, [this] { return below(); });
}

void Follow::followWake(const std::string& chatId, const std::shared_ptr<Conversation>& conversation) {
  Interactive& s = session_;
  const Theme& theme = s.theme();
  const std::shared_ptr<TurnOutput> output =
      services_.output ? std::shared_ptr<TurnOutput>(services_.output())
                       : std::make_shared<SessionOutput>(s, services_.detailsHint);
  const std::string mode = s.config()->thinking == "hidden" ? "hidden" : "collapsed";
  // The renderer stays as the last turn after the follow: its output lives
  // as long as it does.
  const std::shared_ptr<TurnRenderer> renderer(new TurnRenderer(theme, *output, mode, s.links()),
                                               [output](TurnRenderer* r) { delete r; });
  s.turnConversation.store(conversation);
  s.lastTurn = renderer;
  s.phase.store(Phase::TURN);
  if (services_.followLive) services_.followLive();

  const std::shared_ptr<Terminal> terminal = s.terminal();
  const std::optional<termios> saved = terminal->raw();
  startRegion(true);
  std::optional<Ticker> ticker(std::in_place, s, tick());
  std::optional<KeyReader> keys(std::in_place, s, [this] { keyLoop(); });
  // The answer's lines go out one frame per read of the stream, as a turn's do.
  const std::shared_ptr<LiveRegion> region = s.region();
  if (region) region->beginBatch();
  withCleanUp(
      [&] {
        ReadPause pause([region] {
          if (region) region->deliver();
        });
        try {
          bool done = false;
          const StreamEnd end = s.client()->stream(
              followPath(chatId), std::nullopt,
              [&conversation](std::shared_ptr<ResponseStream> stream) {
                conversation->following(std::move(stream));
              },
              [&](const SseFrame& frame) {
                const ChatEvent event = ChatEvent::of(frame);
                conversation->heard(event);
                renderer->handle(event);
                if (event.is<ChatEvent::Done>()) done = true;
              });
          if (end == StreamEnd::Broken && !done) {
            renderer->flush();
            s.say(theme.danger("✗ Lost the chat."));
          }
        } catch (const LumedaException& e) {
          renderer->flush();
          const std::string message = Text::safe(e.what());
          s.say(theme.danger("✗ " + (message.empty() ? std::string("Lost the chat.") : message)));
        }
      },
      [&] {
        conversation->following(nullptr);
        withCleanUp([&] { renderer->flush(); },
                    [&] {
                      try {
                        if (region) region->endBatch();
                      } catch (...) {
                        Background::ignoreFailure(std::current_exception());
                      }
                      s.phase.store(Phase::OTHER);
                      // Waited for without limit: an approval box it shows is
                      // answered, never cut, and no second reader takes keys.
                      keys.reset();
                      ticker.reset();
                      s.liveThinking.store(nullptr);
                      s.turnConversation.store(nullptr);
                      if (auto region = s.region()) region->stop();
                      if (saved) terminal->restore(*saved);
                    });
      });
  // Only a normal end or a refusal comes here; other failures went on.
  s.lastThinking = renderer->blocks();
  conversation->refresh();
  s.say("");
  s.footer();
}

void Follow::followAtPrompt() {
  Interactive& s = session_;
  s.promptFollow.store(true);
  s.phase.store(Phase::TURN);
  const std::shared_ptr<Terminal> terminal = s.terminal();
  const std::optional<termios> saved = terminal->raw();
  startRegion(false);
  std::optional<Ticker> ticker(std::in_place, s, tick());
  withCleanUp([&] { keyLoop(); },
              [&] {
                s.phase.store(Phase::OTHER);
                s.promptFollow.store(false);
                ticker.reset();
                if (auto region = s.region()) region->stop();
                if (saved) terminal->restore(*saved);
                s.footer();
              });
}

}  // namespace lumeda
