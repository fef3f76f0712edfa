// Voice mode against the fake server's voice world: a microphone of the
// test's making that hears a tone while the test "talks" and silence
// otherwise, 20 ms a frame in real time; speakers that take 50 ms of audio
// every 50 ms and keep what they were given; keys through a real pipe.

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/LumedaException.h"
#include "commands/CommandTable.h"
#include "config/ConfigStore.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/VoiceScenario.h"
#include "session/Interactive.h"
#include "support/TestSupport.h"
#include "tty/FakeTerminal.h"
#include "tty/TtyInput.h"
#include "turns/Turns.h"
#include "voice/AudioSystem.h"
#include "voice/Speaker.h"
#include "voice/VoiceMode.h"

namespace lumeda::test {
namespace {

using namespace std::chrono_literals;
using fake::VoiceScenario;

// Keys come through a real pipe, or through a real pseudo-terminal whose
// master side is the test's keyboard.
class PipeTerminal : public FakeTerminal {
 public:
  explicit PipeTerminal(bool pty = false) : FakeTerminal(30, 100), pty_(pty) {
    if (pty) {
      // [0] the terminal the Shell reads, [1] the side the test types into.
      if (::openpty(&fds_[1], &fds_[0], nullptr, nullptr, nullptr) != 0) throw std::runtime_error("no pty");
    } else if (::pipe(fds_) != 0) {
      throw std::runtime_error("no pipe");
    }
    input_ = std::make_unique<TtyInput>(fds_[0]);
  }
  ~PipeTerminal() override {
    input_.reset();
    ::close(fds_[0]);
    if (fds_[1] >= 0) ::close(fds_[1]);
  }
  TtyInput& keys() override { return *input_; }
  // On a pseudo-terminal raw mode is real, so keys arrive one by one.
  std::optional<termios> raw() override {
    std::optional<termios> saved = FakeTerminal::raw();
    if (pty_) {
      termios now{};
      ::tcgetattr(fds_[0], &now);
      const termios raw = Terminal::rawFrom(now);
      ::tcsetattr(fds_[0], TCSANOW, &raw);
    }
    return saved;
  }
  void keyIn(std::string_view bytes) {
    if (::write(fds_[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      throw std::runtime_error("short write");
  }
  // The terminal hangs up (the pipe's writer or the pty's master goes
  // away): reads give the end of the input from now on.
  void hangUp() {
    ::close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  bool pty_;
  int fds_[2] = {-1, -1};
  std::unique_ptr<TtyInput> input_;
};

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

// 20 ms frames in real time: a loud square wave while talking, else silence.
class TalkingMicrophone : public Microphone {
 public:
  void talk(std::chrono::milliseconds length) { talkFrames_ += static_cast<int>(length.count() / 20); }
  void close() override {
    std::lock_guard guard(lock_);
    open_ = false;
    closed_.notify_all();
  }
  void flush() override { flushes_++; }
  std::optional<std::string> read() override {
    if (failure_.exchange(false)) throw std::runtime_error("device unplugged");
    {
      std::unique_lock guard(lock_);
      if (closed_.wait_for(guard, 20ms, [this] { return !open_; })) return std::nullopt;
    }
    std::string frame(640, '\0');
    const bool talking = talkFrames_ > 0;
    if (talking && !wasTalking_) {
      std::lock_guard guard(lock_);
      onsets_.push_back(std::chrono::steady_clock::now());
    }
    wasTalking_ = talking;
    if (talking) {
      --talkFrames_;
      for (size_t i = 0; i < 320; ++i) {
        const int16_t sample = (i / 16) % 2 ? 8000 : -8000;
        frame[2 * i] = static_cast<char>(sample & 0xff);
        frame[2 * i + 1] = static_cast<char>((sample >> 8) & 0xff);
      }
    }
    return frame;
  }
  bool isOpen() {
    std::lock_guard guard(lock_);
    return open_;
  }
  std::atomic<int> flushes_{0};
  // The next read fails as a device that went away.
  void fail() { failure_ = true; }
  // When each stretch of talking began: the first loud frame handed out.
  std::vector<std::chrono::steady_clock::time_point> onsets() {
    std::lock_guard guard(lock_);
    return onsets_;
  }

 private:
  std::atomic<bool> failure_{false};
  std::mutex lock_;
  std::condition_variable closed_;
  bool open_ = true;
  std::atomic<int> talkFrames_{0};
  bool wasTalking_ = false;  // the reading thread's own
  std::vector<std::chrono::steady_clock::time_point> onsets_;
};

// Output lines that take audio at the pace a device plays it.
struct Played {
  std::mutex lock;
  std::string bytes;
  int closes = 0;
  // When the lines were stopped, and when they last took audio.
  std::vector<std::chrono::steady_clock::time_point> stops;
  std::chrono::steady_clock::time_point lastPlayed;
};

class PacedOutput : public OutputLine {
 public:
  PacedOutput(AudioFormat format, std::shared_ptr<Played> played) : format_(format), played_(std::move(played)) {}
  AudioFormat format() const override { return format_; }
  bool isOpen() override { return !closed_; }
  void start() override { stopped_ = false; }
  size_t write(const uint8_t* bytes, size_t size) override {
    if (stopped_ || closed_) return 0;
    const auto ms = static_cast<int64_t>(size) * 1000 / format_.bytesPerSecond();
    for (int64_t waited = 0; waited < ms; waited += 5) {
      if (stopped_ || closed_) return 0;
      std::this_thread::sleep_for(5ms);
    }
    std::lock_guard guard(played_->lock);
    // A stop while these samples were going out cut them off.
    if (stopped_ || closed_) return 0;
    played_->bytes.append(reinterpret_cast<const char*>(bytes), size);
    played_->lastPlayed = std::chrono::steady_clock::now();
    return size;
  }
  void drain() override {}
  void stop() override {
    std::lock_guard guard(played_->lock);
    stopped_ = true;
    played_->stops.push_back(std::chrono::steady_clock::now());
  }
  void close() override {
    closed_ = true;
    std::lock_guard guard(played_->lock);
    ++played_->closes;
  }

 private:
  AudioFormat format_;
  std::shared_ptr<Played> played_;
  std::atomic<bool> stopped_{false}, closed_{false};
};

class PacedAudio : public AudioSystem {
 public:
  std::shared_ptr<CaptureLine> capture(AudioFormat, size_t) override { throw AudioFailure("no capture here"); }
  std::shared_ptr<OutputLine> output(AudioFormat format) override {
    return std::make_shared<PacedOutput>(format, played);
  }
  bool outputAvailable(AudioFormat) override { return true; }
  std::optional<Pcm> decodeFile(std::string_view) override { return std::nullopt; }
  std::optional<Pcm> decodeMp3(std::string_view, uint32_t) override { return std::nullopt; }
  Pcm convert(const Pcm& pcm, AudioFormat) override { return pcm; }
  std::shared_ptr<Played> played = std::make_shared<Played>();
};

// The chime stands out in what was played by its one repeated sample.
constexpr int16_t CHIME_SAMPLE = 77;

// The test's decoder: the samples of a RIFF/WAVE file of 16-bit mono, and
// 200 ms of the chime sample for an MP3.
std::optional<Pcm> decodeForTest(std::string_view audio, std::optional<std::string_view> type) {
  if (type && *type == "audio/mpeg") {
    std::string samples;
    for (int i = 0; i < 4800; ++i) {
      samples += static_cast<char>(CHIME_SAMPLE);
      samples += '\0';
    }
    return Pcm{samples, AudioFormat{24000, 1}};
  }
  if (audio.size() < 44 || audio.substr(0, 4) != "RIFF") return std::nullopt;
  const auto rate = static_cast<int32_t>(static_cast<uint8_t>(audio[24]) | static_cast<uint8_t>(audio[25]) << 8 |
                                         static_cast<uint8_t>(audio[26]) << 16);
  return Pcm{std::string(audio.substr(44)), AudioFormat{rate, 1}};
}

// The magnitudes of the runs of equal magnitude in 16-bit samples, zeros left out.
std::vector<int> runsOf(const std::string& bytes) {
  std::vector<int> runs;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8);
    const int magnitude = sample < 0 ? -sample : sample;
    if (magnitude == 0) continue;
    if (runs.empty() || runs.back() != magnitude) runs.push_back(magnitude);
  }
  return runs;
}

struct VoiceIt : ::testing::Test {
  EnvGuard noColour{"NO_COLOR", std::string("1")};
  TempDir dir;
  fake::FakeServer server;
  std::unique_ptr<VoiceScenario> scenario;
  std::shared_ptr<PipeTerminal> terminal = std::make_shared<PipeTerminal>();
  std::unique_ptr<Interactive> session;
  std::unique_ptr<Turns> turns;
  std::unique_ptr<VoiceMode> voice;
  std::shared_ptr<TalkingMicrophone> microphone = std::make_shared<TalkingMicrophone>();
  std::shared_ptr<PacedAudio> audio = std::make_shared<PacedAudio>();
  std::optional<std::string> microphoneProblem;
  std::optional<std::string> speakersProblem;
  std::atomic<int> microphonesOpened{0};
  std::thread running;
  std::atomic<bool> ended{false};
  std::exception_ptr failure;

  void TearDown() override {
    stopSession();
    scenario.reset();
  }

  void stopSession() {
    if (running.joinable()) {
      // Ctrl+C interrupts a turn, stops a reading and leaves listening.
      for (int i = 0; i < 100 && !ended; ++i) {
        terminal->keyIn("\x03");
        std::this_thread::sleep_for(200ms);
      }
      running.join();
    }
    voice.reset();
    turns.reset();
    session.reset();
  }

  // A fresh session, terminal and microphone against the same scenario.
  void again() {
    stopSession();
    terminal = std::make_shared<PipeTerminal>();
    microphone = std::make_shared<TalkingMicrophone>();
    ended = false;
    failure = nullptr;
    build();
  }

  void start(VoiceScenario::Flow flow = VoiceScenario::Flow::Full) {
    scenario = std::make_unique<VoiceScenario>(server, flow);
    build();
  }

  void build() {
    auto store = std::make_shared<ConfigStore>(dir / "lumeda-shell.json");
    auto client = std::make_shared<LumedaClient>(server.url());
    session = std::make_unique<Interactive>(terminal, store, Config{}, client, Interactive::Wanted{});
    session->setSlashTable(CommandTable::slash());
    session->setRegion(std::make_shared<LiveRegion>(
        [t = terminal](const std::string& s) {
          t->write(s);
          t->flush();
        },
        [t = terminal] { return t->size().columns; }, true, session->theme(), true));
    session->setConversation(std::make_shared<Conversation>(
        session->api(), Workspace("w1", "Home", std::nullopt),
        Agent("a1", "Coder", std::nullopt, true, {}, {}), "auto"));
    turns = std::make_unique<Turns>(*session);
    VoiceMode::Devices devices;
    devices.microphone = [this]() -> Sound::Opened {
      ++microphonesOpened;
      if (microphoneProblem) return *microphoneProblem;
      return std::shared_ptr<Microphone>(microphone);
    };
    devices.speakers = [this] { return speakersProblem; };
    devices.speaker = [this] { return std::make_shared<Speaker>(audio); };
    devices.decode = decodeForTest;
    voice = std::make_unique<VoiceMode>(*session, *turns, devices);
    turns->seams().stopReading = [this] { voice->stopReading(); };
  }

  // Voice mode on a thread of its own; the test talks and types meanwhile.
  void enter(std::optional<std::string> argument = std::nullopt) {
    running = std::thread([this, argument] {
      try {
        voice->voice(argument);
      } catch (...) {
        failure = std::current_exception();
      }
      ended = true;
    });
  }

  std::string screen() const { return terminal->written(); }
  bool shows(const std::string& text) const { return screen().find(text) != std::string::npos; }
  size_t count(const std::string& text) const {
    size_t n = 0;
    const std::string s = screen();
    for (size_t at = s.find(text); at != std::string::npos; at = s.find(text, at + 1)) ++n;
    return n;
  }
  std::vector<fake::Json> streams() const {
    std::vector<fake::Json> out;
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.path.ends_with("/stream")) out.push_back(r.json());
    return out;
  }
  size_t interrupts() const {
    size_t n = 0;
    for (const auto& r : server.requests())
      if (r.method == "POST" && r.path.ends_with("/interrupt")) ++n;
    return n;
  }
  bool leaves() {
    if (!eventually([this] { return ended.load(); }, 10s)) return false;
    running.join();
    return true;
  }
};

TEST_F(VoiceIt, SpokenTurnIsTranscribedSentAndItsAnswerReadAloudInOrder) {
  start();
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  EXPECT_TRUE(shows("Voice mode · speak, and it answers when you stop"));
  EXPECT_TRUE(shows("Space: done speaking, or cut the answer short · M: mute · Esc: stop the "
                    "answer, or leave voice mode"));
  EXPECT_TRUE(shows("With speakers the microphone does not listen while the answer is read; "
                    "/voice headphones listens throughout."));
  EXPECT_TRUE(shows("Space: done speaking · M: mute · Esc: leave voice mode"));
  microphone->talk(600ms);

  ASSERT_TRUE(eventually([&] { return shows("› Please list the files in this folder."); }));
  EXPECT_TRUE(shows("  spoken"));
  ASSERT_TRUE(eventually([&] { return scenario->spoken().size() == 4; }));
  EXPECT_EQ(scenario->spoken(),
            (std::vector<std::string>{"Here are the files in this folder.", "There are three of them.",
                                      "One moment.", "a.txt holds the notes\nb.txt is empty"}));
  EXPECT_EQ(server.requests("GET", VoiceScenario::CHIME).size(), 1u);
  ASSERT_EQ(streams().size(), 1u);
  EXPECT_EQ(streams()[0].value("text", ""), "Please list the files in this folder.");
  EXPECT_EQ(streams()[0].value("voice", false), true);

  // One recording: 16 kHz mono 16-bit, the talking and the pause after it.
  ASSERT_EQ(scenario->recordings().size(), 1u);
  const std::string wav = scenario->recordings()[0];
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(static_cast<uint8_t>(wav[22]), 1);                                   // mono
  EXPECT_EQ(static_cast<uint8_t>(wav[24]) | static_cast<uint8_t>(wav[25]) << 8, 16000);
  EXPECT_EQ(static_cast<uint8_t>(wav[34]), 16);                                  // bits
  const double seconds = static_cast<double>(wav.size() - 44) / 32000;
  // Frames come a little slower than 20 ms each under load: most of the pause.
  EXPECT_GE(seconds, 0.6 + 0.4);
  EXPECT_LE(seconds, 0.6 + 0.8 + 0.5 + 0.3);

  // Every clip was played, in the order it was asked for.
  ASSERT_TRUE(eventually([&] { return shows("Speaking"); }));
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(audio->played->lock);
    return runsOf(audio->played->bytes).size() >= 5;
  }));
  terminal->take();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  {
    std::lock_guard guard(audio->played->lock);
    EXPECT_EQ(runsOf(audio->played->bytes),
              (std::vector<int>{200 * 34, 200 * 24, 200 * 11, CHIME_SAMPLE, 200 * 36}));
  }

  terminal->keyIn("\x1b");
  ASSERT_TRUE(leaves());
  EXPECT_FALSE(failure);
  EXPECT_TRUE(shows("Voice mode is off."));
  EXPECT_FALSE(microphone->isOpen());
  EXPECT_EQ(streams().size(), 1u);
}

TEST_F(VoiceIt, ArgumentsOtherThanHeadphonesAreRefusedBeforeAnythingStarts) {
  start();
  for (const std::string argument : {"speakers", "head", "headphones please"}) {
    try {
      voice->voice(argument);
      ADD_FAILURE() << argument << " was taken";
    } catch (const LumedaException& e) {
      EXPECT_EQ(e.message(), "/voice, or /voice headphones where the microphone cannot hear the speakers.");
    }
  }
  EXPECT_EQ(microphonesOpened, 0);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(VoiceIt, HeadsetInAnyCaseCountsAsHeadphones) {
  start();
  enter("HEADSET");
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  EXPECT_TRUE(shows("Voice mode · speak, and it answers when you stop · talk over the answer to stop it"));
  EXPECT_FALSE(shows("With speakers"));
  terminal->keyIn("q");
  ASSERT_TRUE(leaves());
}

TEST_F(VoiceIt, WithoutTranscriptionModelNothingStarts) {
  start(VoiceScenario::Flow::NoTranscription);
  voice->voice(std::nullopt);
  EXPECT_TRUE(shows("This workspace has no transcription model, so voice mode has nothing to hear "
                    "you with. An administrator of Home chooses one in the workspace's settings, "
                    "as for the microphone in the browser."));
  EXPECT_EQ(microphonesOpened, 0);
  EXPECT_FALSE(shows("Voice mode is off."));
}

TEST_F(VoiceIt, WithoutMicrophoneTheProblemAndTheAdviceAreSaid) {
  start();
  microphoneProblem = "Audio target 'bogus' not available";
  voice->voice(std::nullopt);
  EXPECT_TRUE(shows("No microphone: Audio target 'bogus' not available. Voice mode needs one this "
                    "program can open - connected, allowed, and not held by another program."));
  EXPECT_FALSE(shows("Voice mode ·"));
}

TEST_F(VoiceIt, WithoutSpeechModelAnswersAreOnlyShown) {
  start(VoiceScenario::Flow::NoSpeech);
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  EXPECT_TRUE(shows("This workspace has no speech model: answers are shown here and not read "
                    "aloud. An administrator chooses one in the workspace's settings."));
  EXPECT_TRUE(shows("Voice mode · speak"));
  EXPECT_FALSE(shows("With speakers"));
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return shows("a.txt holds the notes"); }));
  ASSERT_TRUE(eventually([&] { return count("Listening ") >= 2; }));
  EXPECT_TRUE(scenario->spoken().empty());
}

TEST_F(VoiceIt, WithoutAudioOutputAnswersAreOnlyShown) {
  start();
  speakersProblem = "no audio output answered";
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  EXPECT_TRUE(shows("No audio output (no audio output answered): answers are shown here and not "
                    "read aloud."));
  EXPECT_FALSE(shows("With speakers"));
}

TEST_F(VoiceIt, KeysWhileListening) {
  start();
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  // An arrow, a capital Q and a lone letter do nothing.
  terminal->keyIn("\x1b[A");
  terminal->keyIn("Q");
  terminal->keyIn("x");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(ended);
  terminal->keyIn("M");
  ASSERT_TRUE(eventually([&] { return shows("Muted · M to speak again"); }));
  terminal->take();
  terminal->keyIn("m");
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  EXPECT_FALSE(ended);
  terminal->keyIn("q");
  ASSERT_TRUE(leaves());
  EXPECT_TRUE(shows("Voice mode is off."));
}

TEST_F(VoiceIt, EveryLeavingKeyLeaves) {
  start();
  for (const std::string key : {"\x1b", "\x03", "\x04", "q"}) {
    again();
    enter();
    ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
    terminal->keyIn(key);
    ASSERT_TRUE(leaves()) << static_cast<int>(key[0]);
    EXPECT_TRUE(shows("Voice mode is off."));
    EXPECT_FALSE(microphone->isOpen());
  }
}

TEST_F(VoiceIt, AHungUpTerminalLeavesVoiceMode) {
  for (const bool pty : {false, true}) {
    SCOPED_TRACE(pty ? "a pseudo-terminal whose master closed" : "a pipe whose writer closed");
    stopSession();
    terminal = std::make_shared<PipeTerminal>(pty);
    microphone = std::make_shared<TalkingMicrophone>();
    ended = false;
    if (!scenario) {
      start();
    } else {
      build();
    }
    enter();
    ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
    // A key still works up to the hang-up: M mutes.
    terminal->keyIn("M");
    ASSERT_TRUE(eventually([&] { return shows("Muted · M to speak again"); }));
    terminal->hangUp();
    ASSERT_TRUE(leaves());
    EXPECT_FALSE(failure);
    EXPECT_TRUE(shows("Voice mode is off."));
    EXPECT_FALSE(microphone->isOpen());
  }
}

TEST_F(VoiceIt, SpaceEndsTheSpokenTurnAtOnce) {
  start();
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  microphone->talk(400ms);
  std::this_thread::sleep_for(500ms);
  terminal->keyIn(" ");
  // Sent well before the pause of 800 ms would have ended it.
  ASSERT_TRUE(eventually([&] { return scenario->recordings().size() == 1; }, 10s));
  const double seconds = static_cast<double>(scenario->recordings()[0].size() - 44) / 32000;
  EXPECT_LT(seconds, 0.4 + 0.8);
  ASSERT_TRUE(eventually([&] { return shows("› Please list the files in this folder."); }));
}

TEST_F(VoiceIt, WhatIsSaidDuringTheTurnBecomesOneMessageAfterIt) {
  start(VoiceScenario::Flow::LongNoSpeech);
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return streams().size() == 1; }));
  // Two utterances during the answer of about 6 s.
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return scenario->recordings().size() == 2; }, 10s));
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return scenario->recordings().size() == 3; }, 10s));
  ASSERT_TRUE(eventually([&] { return streams().size() == 2; }));
  EXPECT_EQ(streams()[1].value("text", ""), "Stop there, please. And the hidden ones?");
  EXPECT_TRUE(session->queuedMessages().empty());
}

TEST_F(VoiceIt, WithHeadphonesTalkingOverTheAnswerStopsItAndInterruptsTheTurn) {
  start(VoiceScenario::Flow::Long);
  enter("headphones");
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return streams().size() == 1; }));
  // The answer is being read aloud while the agent still answers.
  ASSERT_TRUE(eventually([&] {
    std::lock_guard guard(audio->played->lock);
    return !audio->played->bytes.empty();
  }));
  {
    std::lock_guard guard(audio->played->lock);
    ASSERT_TRUE(audio->played->stops.empty());
  }
  microphone->talk(1000ms);
  ASSERT_TRUE(eventually([&] { return interrupts() == 1; }, 10s));
  size_t playedAtStop;
  std::chrono::steady_clock::time_point stoppedAt, lastPlayed;
  {
    std::lock_guard guard(audio->played->lock);
    playedAtStop = audio->played->bytes.size();
    ASSERT_FALSE(audio->played->stops.empty());
    stoppedAt = audio->played->stops.front();
    lastPlayed = audio->played->lastPlayed;
  }
  // The clip fell silent once the talking had lasted the barge-in time of
  // 600 ms (less a frame: the listener's clock counts whole milliseconds),
  // not before; the figure is reported, bounded only loosely since a loaded
  // machine hands out frames late.
  const auto onsets = microphone->onsets();
  ASSERT_EQ(onsets.size(), 2u);
  const auto afterOnset = std::chrono::duration_cast<std::chrono::milliseconds>(stoppedAt - onsets[1]);
  std::cout << "barge-in: the clip stopped " << afterOnset.count() << " ms after speech began\n";
  RecordProperty("stop_after_onset_ms", static_cast<int>(afterOnset.count()));
  EXPECT_GE(afterOnset, 580ms);
  EXPECT_LT(afterOnset, 5000ms);
  // What was said over the answer is the next message.
  ASSERT_TRUE(eventually([&] { return streams().size() == 2; }));
  EXPECT_EQ(streams()[1].value("text", ""), "Stop there, please.");
  std::lock_guard guard(audio->played->lock);
  // The stopped clip went no further than the piece being written.
  EXPECT_LE(audio->played->bytes.size() - playedAtStop, 4800u * 40);
  EXPECT_LE(lastPlayed, stoppedAt);
}

TEST_F(VoiceIt, WhatWasHeardDuringTheTurnGoesBeforeATranscriptThatCameLater) {
  start(VoiceScenario::Flow::Long);
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return streams().size() == 1; }));
  // Heard during the turn; then, while the answer is still read aloud, a
  // transcript that finished after the turn's mover stopped.
  session->heardQueue.put("first");
  ASSERT_TRUE(eventually([&] { return session->queuedMessages().size() == 1; }));
  terminal->take();
  ASSERT_TRUE(eventually([&] { return shows("Preparing speech") || shows("Speaking"); }));
  session->heardQueue.put("late");
  terminal->keyIn(" ");
  ASSERT_TRUE(eventually([&] { return streams().size() == 2; }));
  EXPECT_EQ(streams()[1].value("text", ""), "first");
  terminal->take();
  ASSERT_TRUE(eventually([&] { return shows("Preparing speech") || shows("Speaking"); }));
  terminal->keyIn(" ");
  ASSERT_TRUE(eventually([&] { return streams().size() == 3; }));
  EXPECT_EQ(streams()[2].value("text", ""), "late");
}

TEST_F(VoiceIt, FailedAndEmptyTranscriptionsAreNoMessages) {
  start();
  scenario->transcriptionAnswer(
      fake::Answer::json(fake::Json{{"detail", "The transcription model is busy."}}, 503));
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return shows("Not heard: The transcription model is busy."); }));
  scenario->transcriptionAnswer(fake::Answer::json(fake::Json{{"text", "  \n "}}));
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return scenario->recordings().size() == 2; }));
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(streams().empty());
  EXPECT_FALSE(ended);
  EXPECT_EQ(session->transcribing.load(), 0);
}

TEST_F(VoiceIt, RefusedSpeechIsToldOnceAndTheAnswerIsStillShown) {
  start(VoiceScenario::Flow::SpeechRefused);
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return shows("a.txt holds the notes"); }));
  ASSERT_TRUE(eventually([&] { return scenario->spoken().size() == 4; }));
  ASSERT_TRUE(eventually([&] { return shows("Not read aloud: Speech is resting."); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(count("Not read aloud:"), 1u);
  terminal->take();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  terminal->keyIn("q");
  ASSERT_TRUE(leaves());
}

TEST_F(VoiceIt, AMicrophoneThatFailsIsToldAndVoiceModeCanStillBeLeft) {
  start();
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  microphone->fail();
  ASSERT_TRUE(eventually([&] { return shows("The microphone stopped: device unplugged"); }));
  EXPECT_FALSE(ended);
  terminal->keyIn("\x1b");
  ASSERT_TRUE(leaves());
  EXPECT_TRUE(shows("Voice mode is off."));
}

TEST_F(VoiceIt, VoiceSettingsThatCannotBeReadStartNothing) {
  start();
  scenario->media().voiceAnswer(fake::Answer::error("You may not read this workspace."));
  EXPECT_THROW(voice->voice(std::nullopt), LumedaException);
  EXPECT_EQ(microphonesOpened, 0);
  EXPECT_FALSE(shows("Voice mode"));
}

TEST_F(VoiceIt, ATurnThatFailsEndsVoiceModeAndTheFailureGoesOn) {
  start();
  enter();
  ASSERT_TRUE(eventually([&] { return shows("Listening "); }));
  // Without its conversation the turn cannot run.
  session->setConversation(nullptr);
  microphone->talk(400ms);
  ASSERT_TRUE(eventually([&] { return ended.load(); }));
  running.join();
  EXPECT_TRUE(shows("Voice mode is off."));
  EXPECT_FALSE(microphone->isOpen());
  ASSERT_TRUE(failure);
  EXPECT_THROW(std::rethrow_exception(failure), std::logic_error);
  EXPECT_TRUE(session->queuedMessages().empty());
  EXPECT_EQ(voice->spoken(), nullptr);
}

TEST(VoiceMeter, CellsFollowTheLevel) {
  Theme theme{{}, ColourDepth::NONE};
  struct Case {
    double level;
    std::string meter;
  };
  for (const Case& c : {Case{0.5, "▮▮▮▮▯▯▯▯"}, Case{0, "▯▯▯▯▯▯▯▯"}, Case{0.124, "▯▯▯▯▯▯▯▯"},
                        Case{0.125, "▮▯▯▯▯▯▯▯"}, Case{0.99, "▮▮▮▮▮▮▮▯"}, Case{1, "▮▮▮▮▮▮▮▮"},
                        Case{1.7, "▮▮▮▮▮▮▮▮"}, Case{-0.2, "▯▯▯▯▯▯▯▯"}})
    EXPECT_EQ(VoiceMode::meter(theme, c.level), c.meter) << c.level;
}

}  // namespace
}  // namespace lumeda::test
