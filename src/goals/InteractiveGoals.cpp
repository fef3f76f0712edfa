#include "goals/InteractiveGoals.h"

#include <termios.h>

#include <chrono>
#include <exception>
#include <memory>
#include <thread>

#include "base/Background.h"
#include "base/Cleanup.h"
#include "base/Interrupt.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/ChatEvent.h"
#include "client/GoalApi.h"
#include "client/LumedaClient.h"
#include "config/SlashCommands.h"
#include "goals/Goals.h"
#include "render/Theme.h"
#include "render/TurnOutput.h"
#include "render/TurnRenderer.h"
#include "session/Interactive.h"
#include "tty/TtyInput.h"
#include "turns/Follow.h"
#include "turns/Turns.h"

namespace lumeda {

namespace {

std::string ofMaximum(const GoalState& state) {
  return state.maxIterations() ? std::to_string(*state.maxIterations()) : std::string("\u221E");
}

// The row of the iteration being worked at, counted from 1.
std::string workingOn(const GoalState& state) {
  return "Goal \u00B7 iteration " + std::to_string(state.iteration() + 1) + " of " +
         ofMaximum(state) + " \u00B7 ";
}

std::shared_ptr<const GoalState> kept(const std::optional<GoalState>& state) {
  return state ? std::make_shared<const GoalState>(*state) : nullptr;
}

bool moved(const GoalState& before, const GoalState& now) {
  return before.iteration() != now.iteration() || before.status() != now.status();
}

}  // namespace

// What a followed goal's renderer writes: its lines into the main chat's
// view, its phase behind the goal's iteration, no thinking preview.
class InteractiveGoals::Output : public TurnOutput {
 public:
  explicit Output(Interactive& session) : session_(session) {}

  void line(const std::string& text) override { session_.say(text, View::BOTH, ""); }
  void lines(const std::vector<std::string>& folded, const std::vector<std::string>& full) override {
    session_.sayEither(folded, full);
  }
  void thought(const std::vector<std::string>& folded,
               const std::shared_ptr<const ExpandedThought>& full) override {
    session_.sayThought(folded, full);
  }
  void phase(const std::string& key, const std::string& text) override {
    std::shared_ptr<LiveRegion> region = session_.region();
    std::shared_ptr<const GoalState> state = session_.goalState.load();
    if (!region || !region->active() || !state) return;
    region->phase("goal:" + key, workingOn(*state) + Text::lower(stripAnsi(text)));
  }
  void thinking(std::optional<std::string_view>) override {}
  int32_t width() override { return session_.width(); }

 private:
  Interactive& session_;
};

InteractiveGoals::InteractiveGoals(Interactive& session, Turns& turns)
    : session_(session), turns_(turns) {}

void InteractiveGoals::goal(const std::optional<std::string>& argument) {
  if (!argument || Text::isBlank(*argument)) {
    show();
  } else if (Text::lower(Text::trim(*argument)) == "stop") {
    stop();
  } else {
    start(*argument);
  }
}

void InteractiveGoals::show() {
  Interactive& s = session_;
  const Theme& t = s.theme();
  std::shared_ptr<Conversation> conversation = s.conversation();
  std::optional<Chat> chat = conversation ? conversation->chat() : std::nullopt;
  if (!chat) throw LumedaException("No goal: this conversation has not started.");
  std::optional<GoalState> state = s.goals.current(chat->id());
  if (!state) {
    s.say(t.muted("No goal on this chat. " + std::string(SYNTAX)));
    return;
  }
  s.goalState.store(kept(state));
  s.say(t.bold("Goal") + t.muted(" \u00B7 " + Text::safe(Text::lower(state->status())) +
                                 " \u00B7 iteration " + state->progress()));
  // The labels share one width so the values line up.
  s.say("  " + t.muted("work at  ") + Text::safe(state->goal()));
  s.say("  " + t.muted("until    ") + Text::safe(state->condition()));
  if (state->lastFeedback())
    s.say("  " + t.muted("feedback ") + Text::safe(TurnRenderer::oneLine(*state->lastFeedback())));
  s.footer();
}

void InteractiveGoals::stop() {
  Interactive& s = session_;
  std::shared_ptr<Conversation> conversation = s.conversation();
  std::optional<Chat> chat = conversation ? conversation->chat() : std::nullopt;
  if (!chat) throw LumedaException("There is no goal to stop.");
  s.goals.stop(chat->id());
  s.goalState.store(kept(s.goals.current(chat->id())));
  s.say(s.theme().muted("Goal stopped."));
  s.footer();
}

void InteractiveGoals::start(const std::string& argument) {
  Interactive& s = session_;
  const Theme& t = s.theme();
  const GoalRequest request = Goals::parse(argument);
  std::optional<Model> reviewer;
  if (request.reviewer()) {
    reviewer = SlashCommands::pick(s.modelsCached(), *request.reviewer(),
                                   [](const Model& m) { return m.name(); });
    if (!reviewer)
      throw LumedaException("No model \"" + *request.reviewer() + "\" in this workspace.");
  }
  std::shared_ptr<Conversation> conversation = s.conversation();
  if (!conversation) throw std::logic_error("A goal needs the session's conversation.");
  const Chat chat = conversation->open();
  s.goalState.store(kept(s.goals.start(
      chat.id(), request, reviewer ? std::optional<std::string>(reviewer->id()) : std::nullopt)));
  std::string limit = "at most " +
                      (request.max() ? std::to_string(*request.max()) : "the server's default") +
                      " iterations";
  if (reviewer) limit += " \u00B7 judged by " + Text::safeRow(reviewer->name());
  s.say(t.accent("\u25C6 Goal") + t.muted(" set: ") + Text::safe(request.goal()) +
        t.muted(" \u00B7 until ") + Text::safe(request.condition()) + t.muted(" \u00B7 " + limit));
  follow(chat.id());
  s.footer();
}

void InteractiveGoals::checkGoal() {
  Interactive& s = session_;
  std::shared_ptr<const GoalState> before = s.goalState.load();
  if (!before || !before->running()) return;
  std::shared_ptr<Conversation> conversation = s.conversation();
  std::optional<Chat> chat = conversation ? conversation->chat() : std::nullopt;
  if (!chat) return;
  std::optional<GoalState> state;
  try {
    state = s.goals.current(chat->id());
  } catch (const std::exception&) {
    // A check after a turn stays quiet; the kept state waits for the next one.
    return;
  }
  if (!state) return;
  s.goalState.store(kept(state));
  if (moved(*before, *state)) s.say(Goals::verdictLine(*state, s.theme()));
  if (state->running()) follow(chat->id());
}

void InteractiveGoals::follow(const std::string& chatId) {
  Interactive& s = session_;
  Output output(s);
  for (;;) {
    std::shared_ptr<const GoalState> before = s.goalState.load();
    if (!before || !before->running()) break;
    const bool following = round(chatId, output);

    std::optional<GoalState> state;
    try {
      state = s.goals.current(chatId);
    } catch (const std::exception&) {
      // Not knowing the goal any more is the same as having none: the follow ends.
      Background::ignoreFailure(std::current_exception());
    }
    s.goalState.store(kept(state));
    if (state && (!before || moved(*before, *state))) s.say(Goals::verdictLine(*state, s.theme()));
    if (std::shared_ptr<Conversation> conversation = s.conversation()) conversation->refresh();
    if (!following && state && state->running())
      std::this_thread::sleep_for(std::chrono::milliseconds(REOPEN_MILLIS));
  }
  s.footer();
}

bool InteractiveGoals::round(const std::string& chatId, Output& output) {
  Interactive& s = session_;
  const Theme& theme = s.theme();
  const std::string mode = s.config()->thinking == "hidden" ? "hidden" : "collapsed";
  TurnRenderer renderer(theme, output, mode, s.links());
  const std::shared_ptr<Conversation> conversation = s.conversation();
  const std::shared_ptr<LiveRegion> region = s.region();

  s.phase.store(Phase::TURN);
  turns_.followLive();
  if (region) {
    std::shared_ptr<const GoalState> state = s.goalState.load();
    region->phase("goal", (state ? workingOn(*state) : std::string("Goal \u00B7 ")) + "working");
    // The watcher reads only Esc and Ctrl+C: the rows offer nothing else.
    region->start(true, [this] {
      return std::vector<std::string>{"", session_.rule(),
                                      session_.theme().muted(std::string(STOP_HINT))};
    });
  }

  std::optional<termios> saved;
  std::jthread ticker;
  std::jthread watcher;
  std::atomic<bool> asking{false};
  bool following = false;
  withCleanUp(
      [&] {
        ticker = Background::start(
            "lumeda-goal-ticker",
            [this](std::stop_token token) {
              int64_t count = 0;
              while (session_.phase.load() == Phase::TURN && !token.stop_requested()) {
                if (auto shown = session_.region()) {
                  shown->setThinkingHint(std::nullopt);
                  shown->tick();
                }
                if (++count % FOOTER_TICKS == 0) session_.footer();
                if (!Interrupt::sleep(std::chrono::milliseconds(TICK_MILLIS))) return;
              }
            },
            Background::ignoreFailure);
        saved = s.terminal()->raw();
        watcher = Background::start(
            "lumeda-goal-keys",
            [this, chatId, region, &asking](std::stop_token token) {
              watchKeys(token, chatId, region, asking);
            },
            Background::ignoreFailure);
        try {
          s.client()->stream(Follow::followPath(chatId), std::nullopt, {},
                             [&](const SseFrame& frame) {
                               if (frame.event == "following") following = true;
                               const ChatEvent event = ChatEvent::of(frame);
                               if (conversation) conversation->heard(event);
                               renderer.handle(event);
                             });
        } catch (const LumedaException& e) {
          renderer.flush();
          const std::string message = Text::safe(e.message());
          s.say(theme.danger("\u2717 " + (message.empty() ? std::string("Lost the chat.") : message)));
          following = false;
        }
      },
      [&] {
        withCleanUp([&] { renderer.flush(); },
                    [&] {
                      s.phase.store(Phase::OTHER);
                      // Joined without limit: its stop ends it within one key
                      // read, and a watcher left running would take a key
                      // meant for the prompt or the next round.
                      if (watcher.joinable()) {
                        for (int64_t waited = 0; asking.load() && waited < STOP_GRACE_MILLIS;
                             waited += 10)
                          std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        watcher.request_stop();
                        watcher.join();
                      }
                      if (ticker.joinable()) {
                        ticker.request_stop();
                        ticker.join();
                      }
                      if (region) region->stop();
                      if (saved) s.terminal()->restore(*saved);
                    });
      });
  return following;
}

void InteractiveGoals::watchKeys(std::stop_token token, const std::string& chatId,
                                 const std::shared_ptr<LiveRegion>& region,
                                 std::atomic<bool>& asking) {
  Interactive& s = session_;
  TtyInput& keys = s.terminal()->keys();
  while (s.phase.load() == Phase::TURN && !token.stop_requested()) {
    const int32_t key = keys.read(KEY_MILLIS);
    if (key == TtyInput::EXPIRED) continue;
    if (key < 0) return;
    // Every Esc counts, also the first byte of an arrow key; the rest of
    // such a sequence goes, or it would be typed into the next prompt.
    if (key == 27) Interactive::drainSequence(keys);
    if (key != 3 && key != 27) continue;
    struct Asking {
      std::atomic<bool>& flag;
      ~Asking() { flag.store(false); }
    } during{asking};
    asking.store(true);
    try {
      s.goals.stop(chatId);
    } catch (const std::exception& e) {
      // The round ended and could wait no longer: nothing more to stop.
      if (token.stop_requested()) return;
      // The goal runs on: say so, and take the next key as another try.
      std::string message = e.what();
      if (const auto* refusal = dynamic_cast<const LumedaException*>(&e)) message = refusal->message();
      if (region) region->halt("Could not stop the goal: " + Text::safe(message));
      continue;
    }
    if (region) region->halt("Goal stopped");
    return;
  }
}

}  // namespace lumeda
