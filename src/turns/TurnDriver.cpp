// The turn itself: sending a message, following its answer live, taking it
// all down again in order, and the after-turn steps; interrupting it, the
// ticker's step and the live usage of the main chat.

#include <chrono>
#include <exception>
#include <stdexcept>

#include "base/Background.h"
#include "base/Interrupt.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/ReadPause.h"
#include "render/TurnOutput.h"
#include "render/TurnRenderer.h"
#include "session/Trace.h"
#include "turns/SessionOutput.h"
#include "turns/Questions.h"
#include "turns/Turns.h"

namespace lumeda {

namespace {

// Something that must happen however the block it guards is left.
template <class F>
class Finally {
 public:
  explicit Finally(F f) : f_(std::move(f)) {}
  ~Finally() { f_(); }
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;

 private:
  F f_;
};

std::string failureText(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const LumedaException& e) {
    return "LumedaException: " + e.message();
  } catch (const std::exception& e) {
    return std::string("failure: ") + e.what();
  } catch (...) {
    return "unknown failure";
  }
}

}  // namespace

std::unique_ptr<TurnOutput> Turns::output() {
  return std::make_unique<SessionOutput>(session_, [this] { return detailsHint(); });
}

void Turns::say(const std::string& text) { session_.say(text); }

void Turns::turn(const std::string& text, std::shared_ptr<Conversation> conversation, bool voice,
                 Conversation::OnEvent onEvent) {
  Interactive& s = session_;
  const std::shared_ptr<Conversation> main = s.conversation();
  if (!conversation) conversation = main;
  if (!conversation) throw std::logic_error("A turn needs the session's conversation.");
  const bool inMain = conversation == main;
  const Theme& theme = s.theme();

  // 1. The renderer: the expanded view is the details key's business, so
  // only "hidden" changes what the renderer keeps.
  std::unique_ptr<TurnOutput> out = output();
  const std::string thinkingMode = s.config()->thinking == "hidden" ? "hidden" : "collapsed";
  auto renderer = std::make_shared<TurnRenderer>(theme, *out, thinkingMode, s.links());

  // 2. Attachments go only with a message to the main chat.
  const std::vector<Attachment> sent = inMain ? s.attachments() : std::vector<Attachment>{};

  // 3-4.
  s.say("");
  // Interrupts count for this turn from the moment it can be interrupted.
  conversation->beginTurn();
  s.turnConversation.store(conversation);
  s.lastTurn = renderer;
  lastOutput_ = std::move(out);
  // Redraws show what the main loop left in the typed-ahead line, with its rows.
  aheadTyped();
  s.phase.store(Phase::TURN);

  // 5.
  followLive();

  // 6. Raw mode without the signal keys: Ctrl+C arrives as a key.
  std::optional<termios> saved;
  std::shared_ptr<LiveRegion> region = s.region();
  std::optional<Chat> before;
  // An answer that ended in an error numbers none of its pictures.
  bool failed = false;
  {
    std::jthread ticker;
    std::jthread keys;
    // 14. Clean-up, always, in this order. The threads are waited for
    // without limit: the key reader may be inside an approval or a command
    // it runs, which the person finishes first; it ends within a key read
    // once the phase has changed. Two readers of the terminal would take
    // keys meant for the next prompt.
    Finally cleanUp([&] {
      try {
        renderer->flush();
      } catch (...) {
        Background::ignoreFailure(std::current_exception());
      }
      try {
        if (region) region->endBatch();
      } catch (...) {
        Background::ignoreFailure(std::current_exception());
      }
      s.phase.store(Phase::OTHER);
      if (keys.joinable()) {
        keys.request_stop();
        s.terminal()->keys().wake(TtyInput::TURN_ENDED);
        keys.join();
        s.terminal()->keys().takeReasons(TtyInput::TURN_ENDED);
      }
      if (ticker.joinable()) {
        ticker.request_stop();
        ticker.join();
      }
      s.liveThinking.store(nullptr);
      s.turnConversation.store(nullptr);
      try {
        if (region) region->stop();
      } catch (...) {
        Background::ignoreFailure(std::current_exception());
      }
      if (saved) s.terminal()->restore(*saved);
    });

    saved = s.terminal()->raw();

    // 7. The live region with the rows of the typed-ahead line under it.
    if (region) {
      region->setThinkingHint(detailsHint());
      region->phase("model", "Waiting for the model");
      region->start(true, [this] { return below(); });
    }

    // 8. The ticker, then the key reader.
    ticker = Background::start(
        "lumeda-shell-ticker",
        [this](std::stop_token token) {
          int64_t count = 0;
          while (session_.phase.load() == Phase::TURN && !token.stop_requested()) {
            tickTurn();
            if (++count % FOOTER_TICKS == 0) session_.footer();
            if (!Interrupt::sleep(std::chrono::milliseconds(TICK_MILLIS))) return;
          }
        },
        Background::ignoreFailure);
    keys = Background::start("lumeda-shell-keys", [this](std::stop_token) { keysDuringTurn(); },
                             Background::ignoreFailure);

    // 9-10.
    before = conversation->chat();
    std::vector<std::string> ids;
    ids.reserve(sent.size());
    for (const Attachment& a : sent) ids.push_back(std::to_string(a.id()));

    // 11. The answer's lines are gathered and written whenever the stream
    // has handed on all it read and waits for more: one frame per read, not
    // one per line, and never older than the last bytes that came.
    bool ended = false;
    if (region) region->beginBatch();
    ReadPause pause([region] {
      if (region) region->deliver();
    });
    try {
      conversation->send(text, ids, voice, [&](const ChatEvent& event) {
        if (event.is<ChatEvent::Error>()) failed = true;
        renderer->handle(event);
        if (!onEvent) return;
        try {
          onEvent(event);
        } catch (...) {
          Trace::log("voice: " + failureText(std::current_exception()));
        }
      });
      ended = true;
    } catch (const LumedaException& e) {
      // 13. The attachments stay for the next message.
      failed = true;
      renderer->flush();
      const std::string message =
          e.message().empty() ? "The server could not answer." : Text::safe(e.message());
      s.say(theme.danger("✗ " + message));
    }
    // 12. Exactly what was sent leaves; attachments added meanwhile stay.
    if (ended)
      for (const Attachment& a : sent) s.removeAttachment(a);
  }

  // 15.
  s.lastThinking = renderer->blocks();
  // 16.
  if (seams_.notePictures && !failed) seams_.notePictures(*renderer);
  // 17. Only the turn that opened the chat warns.
  if (!before && s.api().startedWithoutOrigin())
    s.say(theme.warning("This server does not know chats opened in Lumeda Shell yet, so its "
                        "agent cannot run commands here."));
  // 18.
  if (region && !region->ansi()) s.say(theme.muted(s.statusText()));
  // 19-21.
  s.say("");
  if (inMain && seams_.checkGoal) seams_.checkGoal();
  if (questions_) questions_->answerQuestions(conversation, false);
}

void Turns::tickTurn() {
  auto region = session_.region();
  if (!region) return;
  region->setThinkingHint(detailsHint());
  region->tick();
}

void Turns::interruptTurn() {
  if (seams_.stopReading) seams_.stopReading();
  std::shared_ptr<Conversation> conversation = session_.turnConversation.load();
  if (!conversation) return;
  // The first interrupt's request goes out on a thread of its own, so a
  // server that holds it never holds the second Ctrl+C.
  const std::string message =
      conversation->interrupt([this](std::function<void()> request) { postInterrupt(std::move(request)); });
  if (auto region = session_.region()) region->halt("Interrupted");
  say("");
  say(session_.theme().warning(message));
  say("");
}

void Turns::postInterrupt(std::function<void()> request) {
  std::lock_guard guard(posterLock_);
  if (posting_ && posting_->load()) {
    // One request at a time: the server already holds one.
    Trace::log("interrupt: a request is still waiting for the server");
    return;
  }
  if (poster_.joinable()) poster_.join();
  auto posting = std::make_shared<std::atomic<bool>>(true);
  posting_ = posting;
  poster_ = Background::start(
      "lumeda-interrupt",
      [request = std::move(request), posting](std::stop_token) {
        struct Done {
          std::atomic<bool>& flag;
          ~Done() { flag.store(false); }
        } done{*posting};
        request();
      },
      Background::ignoreFailure);
}

void Turns::followLive() {
  std::lock_guard guard(liveLock_);
  if (live_.joinable()) {
    live_.request_stop();
    live_.join();
  }
  live_ = Background::start("lumeda-live-usage", [this](std::stop_token) { liveUsage(); },
                            Background::ignoreFailure);
}

void Turns::liveUsage() {
  Interactive& s = session_;
  const std::shared_ptr<Conversation> main = s.conversation();
  int64_t startIn = 0;
  int64_t startOut = 0;
  if (main) {
    const Usage start = main->usage();
    startIn = start.inputTokens();
    startOut = start.outputTokens();
  }
  int64_t baseIn = 0;
  int64_t baseOut = 0;
  if (main) {
    if (auto id = main->llmSessionId()) {
      if (auto base = s.api().session(*id)) {
        baseIn = base->inputTokens();
        baseOut = base->outputTokens();
      }
    }
  }
  while (s.phase.load() == Phase::TURN) {
    if (!Interrupt::sleep(std::chrono::milliseconds(Interactive::LIVE_MILLIS))) return;
    if (s.phase.load() != Phase::TURN) return;
    const std::shared_ptr<Conversation> c = s.conversation();
    if (!c) continue;
    const std::optional<std::string> id = c->llmSessionId();
    if (!id) continue;
    if (!main || c != main) {
      s.countSessions(true);
      continue;
    }
    const std::optional<Subagent> now = s.api().session(*id);
    if (Interrupt::requested()) return;
    if (now && c->sessionSoFar(startIn + now->inputTokens() - baseIn,
                               startOut + now->outputTokens() - baseOut))
      s.footer();
    s.countSessions(true);
  }
}

void Turns::side(const Agent& agent, const std::string& text) {
  Interactive& s = session_;
  std::shared_ptr<Conversation> conversation = s.sideChat(agent.id());
  if (!conversation) {
    const std::shared_ptr<Conversation> main = s.conversation();
    if (!main) throw std::logic_error("A side conversation needs the session's conversation.");
    conversation = std::make_shared<Conversation>(s.api(), main->workspace(), agent, main->mode());
    s.addSideChat(agent.id(), conversation);
  }
  s.say(s.theme().bold(s.theme().accent("@" + Text::safeRow(agent.name()))));
  turn(text, conversation);
}

}  // namespace lumeda
