#include "voice/VoiceMode.h"

#include <chrono>
#include <thread>

#include "base/Background.h"
#include "base/LumedaException.h"
#include "base/Text.h"

namespace lumeda {

namespace {

using namespace std::chrono_literals;

constexpr int32_t CTRL_C = 3;
constexpr int32_t CTRL_D = 4;
constexpr int32_t ENTER = 13;
constexpr int32_t ESC = 27;
constexpr int32_t SPACE = 32;

// Waits until `done` is set, at most `ms` milliseconds; whether it was.
bool waitFor(const std::atomic<bool>& done, int64_t ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done.load()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// A failure's own message, else the short name of its kind.
std::string messageOf(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const LumedaException& e) {
    if (!Text::isBlank(e.message())) return e.message();
    return Sound::kindOf(e);
  } catch (const std::exception& e) {
    if (!Text::isBlank(e.what())) return e.what();
    return Sound::kindOf(e);
  } catch (...) {
    return "unknown";
  }
}

// The terminal in raw mode without its signal keys while a key loop runs.
class RawKeys {
 public:
  explicit RawKeys(Terminal& terminal) : terminal_(terminal), saved_(terminal.raw()) {}
  ~RawKeys() {
    if (saved_) terminal_.restore(*saved_);
  }
  RawKeys(const RawKeys&) = delete;
  RawKeys& operator=(const RawKeys&) = delete;

 private:
  Terminal& terminal_;
  std::optional<termios> saved_;
};

}  // namespace

struct VoiceMode::Stay {
  bool headphones = false;
  std::string workspaceId;
  std::shared_ptr<VoiceSettings> settings;
  std::shared_ptr<Microphone> microphone;
  std::shared_ptr<Speaker> speaker;
  std::shared_ptr<Listener> listener;
  std::jthread listening;
  std::shared_ptr<std::atomic<bool>> listened = std::make_shared<std::atomic<bool>>(false);
};

VoiceMode::VoiceMode(Interactive& session, Turns& turns, Devices devices)
    : session_(session), turns_(turns), devices_(std::move(devices)) {
  if (!devices_.microphone) devices_.microphone = [] { return Sound::microphone(); };
  if (!devices_.speakers) devices_.speakers = [] { return Sound::speakers(); };
  if (!devices_.speaker) devices_.speaker = [] { return std::make_shared<Speaker>(); };
}

VoiceMode::~VoiceMode() {
  if (auto reading = spoken_.exchange(nullptr)) reading->stop();
  reapThreads(true);
}

void VoiceMode::stopReading() {
  if (auto reading = spoken_.load()) reading->stop();
}

void VoiceMode::voice(const std::optional<std::string>& argument) {
  Interactive& s = session_;
  const Theme& theme = s.theme();

  // Ear pieces or speakers, from the argument.
  Stay stay;
  if (argument) {
    const std::string word = Text::lower(*argument);
    if (word != "headphones" && word != "headset")
      throw LumedaException("/voice, or /voice headphones where the microphone cannot hear the speakers.");
    stay.headphones = true;
  }

  // The workspace's voice settings.
  const Workspace workspace = s.conversation()->workspace();
  stay.workspaceId = workspace.id();
  stay.settings = std::make_shared<VoiceSettings>(s.api().voiceSettings(stay.workspaceId));

  // A transcription model, without which nothing can be heard. Nothing of the
  // sound library is loaded before the microphone is needed.
  if (!stay.settings->transcriptionModelId()) {
    s.say(theme.warning("This workspace has no transcription model, so voice mode has nothing to "
                        "hear you with.") +
          theme.muted(" An administrator of " + Text::safeRow(workspace.name()) +
                      " chooses one in the workspace's settings, as for the microphone in the "
                      "browser."));
    return;
  }

  // The microphone.
  Sound::Opened opened = devices_.microphone();
  if (auto* problem = std::get_if<std::string>(&opened)) {
    s.say(theme.danger("No microphone: " + Text::safe(*problem) + ".") +
          theme.muted(" Voice mode needs one this program can open - connected, allowed, and "
                      "not held by another program."));
    return;
  }
  stay.microphone = std::get<std::shared_ptr<Microphone>>(opened);

  // Somewhere to read the answers aloud, when the workspace can speak.
  if (!stay.settings->speechModelId()) {
    s.say(theme.warning("This workspace has no speech model: ") +
          theme.muted("answers are shown here and not read aloud. An administrator chooses one in "
                      "the workspace's settings."));
  } else if (std::optional<std::string> problem = devices_.speakers()) {
    s.say(theme.warning("No audio output (" + Text::safe(*problem) + "): ") +
          theme.muted("answers are shown here and not read aloud."));
  } else {
    try {
      stay.speaker = devices_.speaker();
    } catch (...) {
      stay.microphone->close();
      throw;
    }
  }

  // The listener, which hears a line and may cut the answer short.
  std::shared_ptr<Microphone> microphone = stay.microphone;
  const std::shared_ptr<const VoiceSettings> settings = stay.settings;
  const std::string workspaceId = stay.workspaceId;
  stay.listener = std::make_shared<Listener>(
      [microphone] { return microphone->read(); }, [settings] { return *settings; },
      stay.headphones,
      [this] {
        std::shared_ptr<Reading> reading = spoken_.load();
        return reading && reading->audible();
      },
      [this] {
        std::shared_ptr<Reading> reading = spoken_.load();
        return session_.phase.load() == Phase::TURN && (!reading || !reading->audible());
      },
      [this, workspaceId](std::string wav) { transcribe(workspaceId, std::move(wav)); },
      [this] {
        if (auto reading = spoken_.load()) reading->stop();
        if (session_.turnConversation.load()) turns_.interruptTurn();
      },
      [microphone] { microphone->flush(); });

  // Listening, on a thread of its own.
  s.heardQueue.clear();
  std::shared_ptr<Listener> listener = stay.listener;
  std::shared_ptr<std::atomic<bool>> listened = stay.listened;
  stay.listening = Background::start(
      "lumeda-voice-listen",
      [listener, listened](std::stop_token) {
        struct Done {
          std::atomic<bool>& flag;
          ~Done() { flag = true; }
        } done{*listened};
        listener->run();
      },
      [this](std::exception_ptr failure) {
        session_.say(session_.theme().danger("The microphone stopped: " + Text::safe(messageOf(failure))));
      });

  // The title and the keys.
  std::string title = theme.bold(theme.accent("Voice mode")) +
                      theme.muted(" · speak, and it answers when you stop");
  if (stay.headphones) title += theme.muted(" · talk over the answer to stop it");
  s.say(title);
  s.say(theme.muted(
      "Space: done speaking, or cut the answer short · M: mute · Esc: stop the answer, or leave "
      "voice mode"));
  if (!stay.headphones && stay.speaker)
    s.say(theme.muted("With speakers the microphone does not listen while the answer is read; "
                      "/voice headphones listens throughout."));
  s.say("");

  try {
    loop(stay);
  } catch (...) {
    leave(stay);
    throw;
  }
  leave(stay);
}

void VoiceMode::loop(Stay& stay) {
  Interactive& s = session_;
  const Theme& theme = s.theme();
  Listener& listener = *stay.listener;
  while (true) {
    // A line heard.
    std::optional<std::string> text = listen(listener);
    if (!text) return;

    // Shown as the person's own message.
    s.say("");
    for (const std::string& row : s.userLines(*text)) s.say(row);
    s.say(theme.muted("  spoken"));
    s.lastBlank = false;

    // What reads the answer aloud, when anything can.
    auto answer = std::make_shared<std::string>();
    std::shared_ptr<Reading> reading;
    if (stay.speaker) {
      std::shared_ptr<Speaker> speaker = stay.speaker;
      const std::string workspaceId = stay.workspaceId;
      reading = std::make_shared<Reading>(
          stay.settings->chunking(),
          [this, workspaceId](const std::string& piece) { return session_.api().speak(workspaceId, piece); },
          [this](const std::string& url) { return session_.api().sound(url); },
          [speaker](const Pcm& pcm) { return speaker->play(pcm); }, [speaker] { speaker->stop(); },
          devices_.decode,
          [this](const std::string& message) {
            const Theme& t = session_.theme();
            session_.say(t.warning("Not read aloud: ") + t.muted(Text::safe(message)));
          });
    }
    spoken_.store(reading);

    // What is heard during the turn is queued like a line typed ahead.
    auto moved = std::make_shared<std::atomic<bool>>(false);
    std::jthread mover = Background::start(
        "",
        [this, moved](std::stop_token token) {
          struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
          } done{*moved};
          while (!token.stop_requested()) {
            std::optional<std::string> heard = session_.heardQueue.take(token);
            if (!heard) return;
            session_.queue(std::move(*heard));
          }
        },
        Background::ignoreFailure);

    // The turn, the mover stopped once it ends.
    {
      struct StopMover {
        VoiceMode& mode;
        std::jthread& mover;
        std::shared_ptr<std::atomic<bool>> moved;
        ~StopMover() {
          mover.request_stop();
          if (waitFor(*moved, MOVER_WAIT_MILLIS)) {
            mover.join();
          } else {
            mode.keepThread(std::move(mover), moved);
          }
        }
      } stopMover{*this, mover, moved};
      Reading* fed = reading.get();
      turns_.turn(*text, s.conversation(), true,
                  [fed, answer](const ChatEvent& event) { onEvent(fed, *answer, event); });
    }

    // The rest of the answer read aloud, listening meanwhile.
    if (reading) {
      reading->push(*answer, true);
      if (!reading->stopped()) listenWhileSpeaking(*reading, listener);
    }
    // Nothing is being read any more.
    spoken_.store(nullptr);

    // A transcript that arrived after the mover stopped waits in the
    // queue: what was heard during the turn came first and goes first.
    std::vector<std::string> waiting = s.takeAllQueued();
    if (!waiting.empty()) {
      std::string joined;
      for (const std::string& one : waiting) {
        if (!joined.empty()) joined += ' ';
        joined += one;
      }
      s.heardQueue.putFirst(std::move(joined));
    }
    reapThreads(false);
  }
}

void VoiceMode::leave(Stay& stay) {
  Interactive& s = session_;
  // Reading aloud stops.
  if (auto reading = spoken_.exchange(nullptr)) reading->stop();
  // The microphone closes and the listener ends.
  if (stay.microphone) stay.microphone->close();
  if (stay.listening.joinable()) {
    if (waitFor(*stay.listened, LISTENER_WAIT_MILLIS)) {
      stay.listening.join();
    } else {
      keepThread(std::move(stay.listening), stay.listened);
    }
  }
  // Transcriptions still running would only fill a queue nobody reads.
  {
    std::lock_guard guard(threadsLock_);
    for (Kept& kept : threads_) kept.thread.request_stop();
  }
  // The speakers close.
  if (stay.speaker) stay.speaker->close();
  // What was heard and not yet sent is dropped.
  s.setQueued({});
  s.heardQueue.clear();
  reapThreads(false);
  // Said so.
  s.say(s.theme().muted("Voice mode is off."));
}

std::optional<std::string> VoiceMode::listen(Listener& listener) {
  Interactive& s = session_;
  // A line heard while the last answer ran comes first.
  if (std::optional<std::string> heard = s.heardQueue.poll()) return heard;
  // Otherwise the keys are read until a line is heard or the person leaves.
  const Theme& theme = s.theme();
  std::optional<std::string> result;
  bool left = false;
  voiceKeys(
      [&] {
        if (s.transcribing.load() > 0) return std::string("Transcribing what you said");
        if (listener.muted()) return theme.warning("Muted") + theme.muted(" · M to speak again");
        return "Listening " + meter(theme, listener.detector().level());
      },
      "Space: done speaking · M: mute · Esc: leave voice mode",
      [&] {
        if (left) return true;
        result = s.heardQueue.poll();
        return result.has_value();
      },
      [&](int32_t key) {
        // The end of the input leaves as Ctrl+D does: nothing could be typed any more.
        if (key == CTRL_C || key == CTRL_D || key == ESC || key == 'q' || key == TtyInput::END) {
          left = true;
          return true;
        }
        if (key == 'M' || key == 'm') {
          listener.setMuted(!listener.muted());
        } else if (key == SPACE) {
          listener.finishNow();
        }
        return false;
      });
  // Leaving gives no line.
  if (left) return std::nullopt;
  return result;
}

void VoiceMode::listenWhileSpeaking(Reading& reading, Listener& listener) {
  std::string hint = "Space or Esc: stop reading and listen";
  if (listener.muted()) hint += " · muted";
  voiceKeys([&] { return std::string(reading.audible() ? "Speaking" : "Preparing speech"); }, hint,
            [&] { return reading.finished().has_value(); },
            [&](int32_t key) {
              // The end of the input stops the reading as Esc does.
              if (key == CTRL_C || key == ENTER || key == ESC || key == SPACE ||
                  key == TtyInput::END) {
                reading.stop();
                return true;
              }
              if (key == 'M' || key == 'm') listener.setMuted(!listener.muted());
              return false;
            });
}

void VoiceMode::voiceKeys(const std::function<std::string()>& status, const std::string& hint,
                          const std::function<bool()>& done, const KeyHandler& keys) {
  Interactive& s = session_;
  const Theme& theme = s.theme();
  // Raw keys, given back on the way out.
  RawKeys raw(*s.terminal());
  TtyInput& input = s.terminal()->keys();

  // The region under the conversation, with the hint and the status.
  std::shared_ptr<LiveRegion> region = s.region();
  struct StopRegion {
    LiveRegion* region;
    ~StopRegion() {
      if (region) region->stop();
    }
  } stopRegion{region.get()};
  if (region) {
    region->setThinkingHint(std::nullopt);
    region->phase("voice", status());
    const bool bars = s.screen()->hasStatus();
    std::string rule = bars ? std::string() : s.rule();
    std::string statusRow = bars ? std::string() : " " + s.statusText();
    std::string shortcuts = bars ? std::string() : " " + s.shortcuts();
    const std::string hinted = theme.muted(hint);
    region->start(true, [bars, hinted, rule, statusRow, shortcuts] {
      std::vector<std::string> rows{"", hinted};
      if (!bars) {
        rows.push_back(rule);
        rows.push_back(statusRow);
        rows.emplace_back();
        rows.push_back(shortcuts);
      }
      return rows;
    });
  }

  // The keys, with the status redrawn every other step.
  int64_t steps = 0;
  auto step = [&] {
    if (++steps % 2 == 0 && region) {
      region->phase("voice", status());
      region->tick();
    }
  };
  while (!done()) {
    const int32_t key = input.read(KEY_MILLIS);
    if (key == TtyInput::EXPIRED || key == TtyInput::WOKEN) {
      step();
      continue;
    }
    if (key == ESC) {
      const int32_t next = input.peek(LONE_ESC_MILLIS);
      if (next >= 0) {
        Interactive::drainSequence(input);
        continue;
      }
    }
    if (keys(key)) break;
    if (key == TtyInput::END) {
      // Nothing more will come; the wait goes on at its own pace.
      std::this_thread::sleep_for(std::chrono::milliseconds(KEY_MILLIS));
    }
    step();
  }
  // The region stops and the terminal comes back as the guards go.
}

std::string VoiceMode::meter(const Theme& theme, double level) {
  double cells = level * 8;
  int n = cells >= 8 ? 8 : cells <= 0 ? 0 : static_cast<int>(cells);
  std::string full, empty;
  for (int i = 0; i < n; ++i) full += "▮";
  for (int i = n; i < 8; ++i) empty += "▯";
  return theme.accent(full) + theme.muted(empty);
}

void VoiceMode::transcribe(const std::string& workspaceId, std::string wav) {
  Interactive& s = session_;
  // One more transcription waited for.
  s.transcribing.fetch_add(1);
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::jthread thread = Background::start(
      "lumeda-voice-transcribe",
      [this, workspaceId, wav = std::move(wav), done](std::stop_token token) {
        struct Done {
          Interactive& session;
          std::atomic<bool>& flag;
          ~Done() {
            session.transcribing.fetch_sub(1);
            flag = true;
          }
        } finished{session_, *done};
        try {
          // The text heard goes to the queue.
          const std::string text = Text::trim(session_.api().transcribe(workspaceId, wav));
          if (!text.empty() && !token.stop_requested()) session_.heardQueue.put(text);
        } catch (const LumedaException& e) {
          // A transcription stopped on leaving is no failure to tell.
          if (token.stop_requested()) return;
          const Theme& t = session_.theme();
          session_.say(t.warning("Not heard: ") +
                       t.muted(Text::isBlank(e.message()) ? "that could not be transcribed."
                                                          : Text::safe(e.message())));
        }
      },
      Background::ignoreFailure);
  keepThread(std::move(thread), done);
}

void VoiceMode::onEvent(Reading* reading, std::string& answer, const ChatEvent& event) {
  if (!reading) return;
  if (const auto* chunk = event.get<ChatEvent::Chunk>()) {
    answer += chunk->text;
    reading->push(answer, false);
  } else if (const auto* said = event.get<ChatEvent::Said>()) {
    reading->say(said->text);
  } else if (const auto* play = event.get<ChatEvent::Play>()) {
    reading->sound(play->url);
  } else if (event.is<ChatEvent::Answered>()) {
    reading->push(answer, true);
  }
}

void VoiceMode::keepThread(std::jthread thread, std::shared_ptr<std::atomic<bool>> done) {
  std::lock_guard guard(threadsLock_);
  threads_.push_back(Kept{std::move(thread), std::move(done)});
}

void VoiceMode::reapThreads(bool all) {
  std::list<Kept> finished;
  {
    std::lock_guard guard(threadsLock_);
    for (auto it = threads_.begin(); it != threads_.end();) {
      if (all || it->done->load()) {
        if (all) it->thread.request_stop();
        finished.splice(finished.end(), threads_, it++);
      } else {
        ++it;
      }
    }
  }
  // Joined outside the lock: a finishing thread may still keep another.
  for (Kept& kept : finished)
    if (kept.thread.joinable()) kept.thread.join();
}

}  // namespace lumeda
