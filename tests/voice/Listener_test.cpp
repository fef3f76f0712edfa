#include "voice/Listener.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>

#include "Clips.h"
#include "voice/Sound.h"

namespace lumeda {
namespace {

VoiceSettings settings(std::optional<int32_t> pause = std::nullopt,
                       std::optional<int32_t> unattended = std::nullopt,
                       std::optional<bool> bargeInWhileThinking = std::nullopt) {
  return VoiceSettings("whisper", "voice", pause, std::nullopt, unattended, std::nullopt,
                       bargeInWhileThinking, "SENTENCE");
}

// 20 ms of a tone (loud enough to be speech) or of silence, as the microphone gives it.
std::string frame(bool speech, uint8_t mark = 0) {
  std::vector<int16_t> samples(320);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = speech ? static_cast<int16_t>(i % 2 ? 4000 : -4000) : static_cast<int16_t>(mark);
  }
  return test::samplesOf(samples);
}

// A listener over a script of frames on a clock that moves 20 ms a frame.
struct Script {
  std::deque<std::string> frames;
  int64_t now = 0;
  bool speaking = false, thinking = false;
  std::function<void(int64_t)> atFrame = [](int64_t) {};
  std::vector<std::pair<int64_t, std::string>> utterances;
  std::vector<int64_t> bargeIns;
  int rests = 0;
  VoiceSettings voice = settings();

  std::unique_ptr<Listener> listener(bool headphones) {
    return std::make_unique<Listener>(
        [this]() -> std::optional<std::string> {
          if (frames.empty()) return std::nullopt;
          std::string f = std::move(frames.front());
          frames.pop_front();
          now += 20;
          atFrame(now);
          return f;
        },
        [this] { return voice; }, headphones, [this] { return speaking; },
        [this] { return thinking; },
        [this](std::string wav) { utterances.emplace_back(now, std::move(wav)); },
        [this] { bargeIns.push_back(now); }, [this] { ++rests; }, [this] { return now; });
  }
  void add(bool speech, int ms, uint8_t mark = 0) {
    for (int i = 0; i < ms / 20; ++i) frames.push_back(frame(speech, mark));
  }
};

TEST(ListenerTest, APauseEndsTheTurnWithHalfASecondBeforeTheSpeech) {
  Script script;
  script.add(false, 2000, 1);
  script.add(true, 1000);
  script.add(false, 3000, 2);
  script.listener(false)->run();
  ASSERT_EQ(script.utterances.size(), 1u);
  // The last speech frame at 3,000 ms; the turn ends on the first frame more than 2,500 ms after.
  EXPECT_EQ(script.utterances[0].first, 3000 + 2520);
  std::string data = test::wavData(script.utterances[0].second);
  EXPECT_EQ(script.utterances[0].second.substr(0, 4), "RIFF");
  // Half a second held when the first speech came (that frame included),
  // the rest of the speech, and the pause.
  EXPECT_EQ(data.size(), static_cast<size_t>(32 * (480 + 1000 + 2520)));
  EXPECT_EQ(data.substr(0, 640), frame(false, 1));
}

TEST(ListenerTest, NothingSaidSendsNothing) {
  Script script;
  script.voice = settings(std::nullopt, 1000);
  script.add(false, 3000);
  auto listener = script.listener(false);
  listener->run();
  EXPECT_TRUE(script.utterances.empty());

  // Done speaking before anything was said: nothing sent, a new period.
  Script early;
  early.add(false, 200);
  early.atFrame = [&](int64_t) {};
  auto second = early.listener(false);
  second->finishNow();
  second->run();
  EXPECT_TRUE(early.utterances.empty());
}

TEST(ListenerTest, DoneSpeakingSendsTheTurnAtOnce) {
  Script script;
  script.add(true, 400);
  script.add(false, 200);
  Listener* self = nullptr;
  script.atFrame = [&](int64_t now) {
    if (now == 500) self->finishNow();
  };
  auto listener = script.listener(false);
  self = listener.get();
  listener->run();
  ASSERT_EQ(script.utterances.size(), 1u);
  EXPECT_EQ(script.utterances[0].first, 500);
}

TEST(ListenerTest, WithSpeakersTheMicrophoneRestsWhileTheAnswerPlays) {
  Script script;
  script.add(true, 400);  // heard while the answer plays: never kept
  script.add(false, 40, 3);
  script.add(true, 400);
  script.add(false, 3000);
  script.atFrame = [&](int64_t now) { script.speaking = now <= 400; };
  script.listener(false)->run();
  EXPECT_EQ(script.rests, 1);
  EXPECT_TRUE(script.bargeIns.empty());
  ASSERT_EQ(script.utterances.size(), 1u);
  // The frame that ended the rest is dropped too.
  std::string data = test::wavData(script.utterances[0].second);
  EXPECT_EQ(data.substr(0, 640), frame(false, 3));
  EXPECT_EQ(data.size(), static_cast<size_t>(32 * (20 + 400 + 2520)));
}

TEST(ListenerTest, WithHeadphonesTalkingOverTheAnswerStopsIt) {
  Script script;
  script.add(true, 1200);
  script.add(false, 3000);
  script.atFrame = [&](int64_t now) { script.speaking = now <= 1200; };
  script.listener(true)->run();
  ASSERT_EQ(script.bargeIns.size(), 1u);
  EXPECT_EQ(script.bargeIns[0], 20 + 1000);
  // What barged in is the next message once the pause ends it.
  ASSERT_EQ(script.utterances.size(), 1u);
  EXPECT_EQ(script.rests, 0);
}

TEST(ListenerTest, TalkingOverAThinkingAgentOnlyWhenTheWorkspaceAllowsIt) {
  for (bool allowed : {false, true}) {
    SCOPED_TRACE(allowed);
    Script script;
    script.voice = settings(std::nullopt, std::nullopt, allowed);
    script.thinking = true;
    script.add(true, 1200);
    script.listener(false)->run();
    EXPECT_EQ(script.bargeIns.size(), allowed ? 1u : 0u);
  }
}

TEST(ListenerTest, AnEndlessTurnIsSentAtTenMinutes) {
  Script script;
  script.voice = settings(INT32_MAX, INT32_MAX);
  const std::string tone = frame(true);
  int64_t frames = 0;
  std::vector<size_t> sizes;
  Listener listener(
      [&]() -> std::optional<std::string> {
        if (frames++ == 30'000 + 10) return std::nullopt;
        script.now += 20;
        return tone;
      },
      [&] { return script.voice; }, false, [] { return false; }, [] { return false; },
      [&](std::string wav) { sizes.push_back(wav.size()); }, [] {}, [] {},
      [&] { return script.now; });
  listener.run();
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0], 44u + 19'200'000u);
}

// A sentence spoken by espeak-ng as the microphone gives it (16 kHz mono,
// 16-bit), with 1 s of silence before it and 3 s after.
std::string spokenRaw(const test::TempDir& dir) {
  std::filesystem::path speech = test::spoken(dir, "speech.wav", "Please list the files in this folder.");
  std::filesystem::path raw = dir / "speech.raw";
  test::run("sox " + test::quoted(speech) + " -r 16000 -c 1 -b 16 -e signed-integer -t raw " +
            test::quoted(raw) + " pad 1 3");
  return test::readFile(raw);
}

TEST(ListenerTest, RealSpeechEndsOnceAfterItsPause) {
  test::TempDir dir;
  std::string audio = spokenRaw(dir);
  Script script;
  for (size_t at = 0; at + 640 <= audio.size(); at += 640) script.frames.push_back(audio.substr(at, 640));
  // The speech as the detector hears it: the last frame of it.
  int64_t lastSpeech = 0, firstSpeech = -1;
  for (size_t i = 0; i * 640 + 640 <= audio.size(); ++i) {
    double level = TurnDetector::loudness(reinterpret_cast<const uint8_t*>(audio.data()) + i * 640, 640);
    if (level > 0.02) {
      lastSpeech = static_cast<int64_t>(i + 1) * 20;
      if (firstSpeech < 0) firstSpeech = static_cast<int64_t>(i + 1) * 20;
    }
  }
  script.listener(false)->run();
  ASSERT_EQ(script.utterances.size(), 1u);
  EXPECT_EQ(script.utterances[0].first, lastSpeech + 2520);
  size_t bytes = test::wavData(script.utterances[0].second).size();
  // It starts at most 520 ms before the first speech frame.
  EXPECT_LE(static_cast<int64_t>(bytes) / 32, script.utterances[0].first - firstSpeech + 520);
  EXPECT_GE(static_cast<int64_t>(bytes) / 32, script.utterances[0].first - firstSpeech);
}

// Two utterances of real speech 3 s apart, frame by frame: each is its own
// turn; and talked over an answer with headphones, the first sentence stops
// it 1,000 ms in, its word gaps being shorter than half of that.
TEST(ListenerTest, RealSpeechTwiceAndOverAnAnswer) {
  test::TempDir dir;
  const std::string once = spokenRaw(dir);
  ASSERT_GT(once.size(), 32000u * 5);

  Script twice;
  // A second of silence, the sentence, 3 s of silence, the sentence again, 3 s.
  const std::string audio = once + once.substr(32000);
  for (size_t at = 0; at + 640 <= audio.size(); at += 640) twice.frames.push_back(audio.substr(at, 640));
  twice.listener(false)->run();
  ASSERT_EQ(twice.utterances.size(), 2u);
  EXPECT_TRUE(twice.bargeIns.empty());

  // The frames that count as speech in this silent room (the room level
  // falls to 0 at the first silent frame, so the threshold is 0.01).
  std::vector<int64_t> speechAt;
  for (size_t i = 0; i * 640 + 640 <= once.size(); ++i) {
    if (TurnDetector::loudness(reinterpret_cast<const uint8_t*>(once.data()) + i * 640, 640) > 0.01)
      speechAt.push_back(static_cast<int64_t>(i + 1) * 20);
  }
  ASSERT_FALSE(speechAt.empty());
  int64_t widestGap = 0;
  for (size_t i = 1; i < speechAt.size() && speechAt[i] <= speechAt.front() + 1000; ++i)
    widestGap = std::max(widestGap, speechAt[i] - speechAt[i - 1]);
  ASSERT_LE(widestGap, 500) << "the words of the first second are no longer one stretch";
  int64_t expected = -1;
  for (int64_t t : speechAt) {
    if (t >= speechAt.front() + 1000) {
      expected = t;
      break;
    }
  }

  Script over;
  over.speaking = true;  // the answer plays throughout
  for (size_t at = 0; at + 640 <= once.size(); at += 640) over.frames.push_back(once.substr(at, 640));
  over.listener(true)->run();
  ASSERT_FALSE(over.bargeIns.empty());
  EXPECT_EQ(over.bargeIns.front(), expected);
  EXPECT_GE(over.bargeIns.front() - speechAt.front(), 1000);
  EXPECT_EQ(over.rests, 0);  // headphones: the microphone never rests
}

}  // namespace
}  // namespace lumeda
