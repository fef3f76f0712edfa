#include "voice/Speaker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FakeAudio.h"
#include "base/Interrupt.h"
#include "voice/Sound.h"

namespace lumeda {
namespace {

using Clock = std::chrono::steady_clock;

Pcm clip(AudioFormat format, std::chrono::milliseconds length, char fill) {
  return Pcm{std::string(static_cast<size_t>(format.bytesPerSecond() * length.count() / 1000), fill),
             format};
}

TEST(SpeakerTest, ClipsOfOneFormatShareALine) {
  auto audio = std::make_shared<test::FakeAudio>();
  Speaker speaker(audio);
  Pcm first = clip({24000, 1}, std::chrono::milliseconds(120), 'a');
  Pcm second = clip({24000, 1}, std::chrono::milliseconds(70), 'b');
  Pcm third = clip({44100, 2}, std::chrono::milliseconds(30), 'c');
  EXPECT_TRUE(speaker.play(first));
  EXPECT_TRUE(speaker.play(second));
  EXPECT_EQ(audio->outputs->opened.size(), 1u);
  EXPECT_TRUE(speaker.play(third));
  ASSERT_EQ(audio->outputs->opened.size(), 2u);
  EXPECT_EQ(audio->outputs->opened[1], (AudioFormat{44100, 2}));
  EXPECT_EQ(audio->outputs->closes, 1);
  EXPECT_EQ(audio->outputs->written, first.bytes + second.bytes + third.bytes);
  EXPECT_EQ(audio->outputs->drains, 3);
  speaker.close();
  EXPECT_EQ(audio->outputs->closes, 2);
}

TEST(SpeakerTest, StopCutsTheClipShortAndTheNextPlaysWhole) {
  auto audio = std::make_shared<test::FakeAudio>();
  audio->slow = true;  // 50 ms of audio every 5 ms
  Speaker speaker(audio);
  Pcm longClip = clip({24000, 1}, std::chrono::milliseconds(2000), 'l');
  std::optional<bool> played;
  std::thread player([&] { played = speaker.play(longClip); });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto stoppedAt = Clock::now();
  speaker.stop();
  player.join();
  EXPECT_LT(Clock::now() - stoppedAt, std::chrono::milliseconds(1000));
  EXPECT_EQ(played, false);
  EXPECT_EQ(audio->outputs->drains, 0);
  EXPECT_LT(audio->outputs->written.size(), longClip.bytes.size());
  EXPECT_GE(audio->outputs->stops, 1);

  audio->slow = false;
  Pcm next = clip({24000, 1}, std::chrono::milliseconds(200), 'n');
  audio->outputs->written.clear();
  EXPECT_TRUE(speaker.play(next));
  EXPECT_EQ(audio->outputs->written, next.bytes);
  EXPECT_EQ(audio->outputs->opened.size(), 1u);
}

TEST(SpeakerTest, TheCallersStopRequestEndsPlay) {
  auto audio = std::make_shared<test::FakeAudio>();
  audio->slow = true;
  Speaker speaker(audio);
  Pcm longClip = clip({24000, 1}, std::chrono::milliseconds(2000), 'l');
  std::optional<bool> played;
  std::jthread player([&](std::stop_token token) {
    Interrupt::Scope scope(token);
    played = speaker.play(longClip);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  auto stoppedAt = Clock::now();
  player.request_stop();
  player.join();
  EXPECT_LT(Clock::now() - stoppedAt, std::chrono::milliseconds(1000));
  EXPECT_EQ(played, false);
  EXPECT_EQ(audio->outputs->drains, 0);
}

TEST(SpeakerTest, AStopRequestBeforePlayingPlaysNothing) {
  auto audio = std::make_shared<test::FakeAudio>();
  Speaker speaker(audio);
  std::stop_source stop;
  stop.request_stop();
  Interrupt::Scope scope(stop.get_token());
  EXPECT_FALSE(speaker.play(clip({24000, 1}, std::chrono::milliseconds(100), 'x')));
  EXPECT_EQ(audio->outputs->written, "");
}

TEST(SpeakerTest, PlayRacingClose) {
  auto audio = std::make_shared<test::FakeAudio>();
  Speaker speaker(audio);
  Pcm shortClip = clip({24000, 1}, std::chrono::milliseconds(100), 's');
  for (int round = 0; round < 1000; ++round) {
    std::thread player([&] { speaker.play(shortClip); });
    speaker.close();
    player.join();
  }
  speaker.close();
  EXPECT_EQ(audio->outputs->closes, static_cast<int>(audio->outputs->opened.size()));
}

TEST(SpeakerTest, SpeakersAnswerTable) {
  auto ok = std::make_shared<test::FakeAudio>();
  auto none = std::make_shared<test::FakeAudio>();
  none->hasOutput = false;
  auto missing = std::make_shared<test::FakeAudio>();
  missing->outputFailure = "No line matching interface SourceDataLine";
  auto silent = std::make_shared<test::FakeAudio>();
  silent->outputFailure = "";
  auto other = std::make_shared<test::FakeAudio>();
  other->outputFailure = "Audio target 'bogus' not available";
  auto of = [](std::shared_ptr<AudioSystem> s) { return [s] { return Sound::Ready(s); }; };
  struct Case {
    Sound::AudioSource audio;
    std::optional<std::string> answer;
  } cases[] = {
      {of(ok), std::nullopt},
      {of(none), "no audio output answered"},
      {of(missing), "no audio output was found"},
      {of(silent), "the audio output could not be opened (AudioFailure)"},
      {of(other), "Audio target 'bogus' not available"},
      {[] { return Sound::Ready(std::string("no sound library here")); }, "no sound library here"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.value_or("(ready)"));
    EXPECT_EQ(Sound::speakers(c.audio), c.answer);
  }
}

}  // namespace
}  // namespace lumeda
