#include "turns/Follow.h"

#include <termios.h>

#include <condition_variable>
#include <exception>
#include <functional>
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
#include "turns/Turns.h"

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

Follow::Follow(Interactive& session, Turns& turns) : session_(session), turns_(turns) {}

std::string Follow::followPath(const std::string& chatId) {
  return "/api/chats/" + LumedaClient::segment(chatId) + "/follow?wait=true";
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

void Follow::startRegion(bool woken) {
  const std::shared_ptr<LiveRegion> region = session_.region();
  if (!region) return;
  region->setThinkingHint(turns_.detailsHint());
  if (woken) region->phase("woken", session_.theme().muted("Taking your answer"));
  region->start(true, [this] { return turns_.below(); });
}

void Follow::followWake(const std::string& chatId, const std::shared_ptr<Conversation>& conversation) {
  Interactive& s = session_;
  const Theme& theme = s.theme();
  const std::shared_ptr<TurnOutput> output(turns_.output());
  const std::string mode = s.config()->thinking == "hidden" ? "hidden" : "collapsed";
  // The renderer stays as the last turn after the follow: its output lives
  // as long as it does.
  const std::shared_ptr<TurnRenderer> renderer(new TurnRenderer(theme, *output, mode, s.links()),
                                               [output](TurnRenderer* r) { delete r; });
  s.turnConversation.store(conversation);
  s.lastTurn = renderer;
  s.phase.store(Phase::TURN);
  turns_.followLive();

  const std::shared_ptr<Terminal> terminal = s.terminal();
  const std::optional<termios> saved = terminal->raw();
  startRegion(true);
  std::optional<Ticker> ticker(std::in_place, s, [this] { turns_.tickTurn(); });
  std::optional<KeyReader> keys(std::in_place, s, [this] { turns_.keysDuringTurn(); });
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
  std::optional<Ticker> ticker(std::in_place, s, [this] { turns_.tickTurn(); });
  withCleanUp([&] { turns_.keysDuringTurn(); },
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
