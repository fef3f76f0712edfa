// The real sound library on SDL's disk and dummy drivers: no sound card is
// needed, the disk driver reads its capture from a file and writes its output
// to another.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "Clips.h"
#include "voice/Microphone.h"
#include "voice/Sound.h"
#include "voice/Speaker.h"

namespace lumeda {
namespace {

using Clock = std::chrono::steady_clock;
using test::EnvGuard;
using test::quoted;

std::shared_ptr<Microphone> microphoneOf(const Sound::Opened& opened) {
  if (auto* text = std::get_if<std::string>(&opened)) ADD_FAILURE() << *text;
  auto* mic = std::get_if<std::shared_ptr<Microphone>>(&opened);
  return mic ? *mic : nullptr;
}

std::string failureOf(const Sound::Opened& opened) {
  auto* text = std::get_if<std::string>(&opened);
  return text ? *text : "(a microphone)";
}

// A square wave that never touches zero, so silence cannot be mistaken for it.
Pcm square(AudioFormat format, std::chrono::milliseconds length, int16_t height) {
  std::vector<int16_t> samples;
  size_t frames = static_cast<size_t>(format.sampleRate * length.count() / 1000);
  for (size_t i = 0; i < frames; ++i) {
    int16_t v = (i / 20) % 2 ? height : static_cast<int16_t>(-height);
    for (int c = 0; c < format.channels; ++c) samples.push_back(v);
  }
  return Pcm{test::samplesOf(samples), format};
}

// The samples of a disk recording that are not silence.
std::string sounding(const std::string& bytes) {
  std::string out;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
    if (bytes[i] || bytes[i + 1]) out.append(bytes, i, 2);
  }
  return out;
}

class SoundDiskTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(Sound::prepare(), std::nullopt); }
  test::TempDir dir_;
};

TEST_F(SoundDiskTest, CaptureGivesTheFileInFramesThenSilence) {
  std::filesystem::path speech = test::spoken(dir_, "speech.wav", "one two");
  std::filesystem::path raw = dir_ / "speech.raw";
  test::run("sox " + quoted(speech) + " -r 16000 -c 1 -b 16 -e signed-integer -t raw " + quoted(raw));
  std::string file = test::readFile(raw);
  EnvGuard driver("SDL_AUDIODRIVER", "disk");
  EnvGuard in("SDL_DISKAUDIOFILEIN", raw.string());
  auto mic = microphoneOf(Sound::microphone({}));
  ASSERT_TRUE(mic);
  std::string heard;
  while (heard.size() < file.size() + 6400) {
    std::optional<std::string> frame = mic->read();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), 640u);
    heard += *frame;
  }
  mic->close();
  EXPECT_EQ(mic->read(), std::nullopt);
  EXPECT_EQ(heard.substr(0, file.size()), file);
  EXPECT_EQ(heard.substr(file.size()), std::string(heard.size() - file.size(), '\0'));
}

TEST_F(SoundDiskTest, UnreadCaptureKeepsOnlyTheLatestFifthOfASecond) {
  // A ramp: sample i holds i, so a frame tells how old it is.
  std::vector<int16_t> ramp(16000 * 4);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i % 30000 + 1);
  test::writeFile(dir_ / "ramp.raw", test::samplesOf(ramp));
  EnvGuard driver("SDL_AUDIODRIVER", "disk");
  EnvGuard in("SDL_DISKAUDIOFILEIN", (dir_ / "ramp.raw").string());
  auto mic = microphoneOf(Sound::microphone({}));
  ASSERT_TRUE(mic);
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::optional<std::string> frame = mic->read();
  ASSERT_TRUE(frame);
  // More than 6,400 bytes (3,200 samples) came meanwhile; only the newest stayed.
  EXPECT_GT(test::sampleAt(*frame, 0), 3200 + 1);

  std::optional<std::string> last = "unset";
  std::thread reader([&] {
    while ((last = mic->read())) {
    }
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto closing = Clock::now();
  mic->close();
  reader.join();
  EXPECT_LT(Clock::now() - closing, std::chrono::milliseconds(1000));
  EXPECT_EQ(last, std::nullopt);
}

TEST_F(SoundDiskTest, ClipsReachTheOutputByteForByte) {
  std::filesystem::path out = dir_ / "out.raw";
  EnvGuard driver("SDL_AUDIODRIVER", "disk");
  EnvGuard file("SDL_DISKAUDIOFILE", out.string());
  EnvGuard delay("SDL_DISKAUDIODELAY", "5");
  Pcm first = square({24000, 1}, std::chrono::milliseconds(300), 8000);
  Pcm second = square({24000, 1}, std::chrono::milliseconds(200), 4000);
  Pcm third = square({44100, 2}, std::chrono::milliseconds(200), 2000);
  Speaker speaker;
  EXPECT_TRUE(speaker.play(first));
  EXPECT_TRUE(speaker.play(second));
  // Both went through one device, so one file holds both.
  EXPECT_EQ(sounding(test::readFile(out)), first.bytes + second.bytes);
  EXPECT_TRUE(speaker.play(third));
  speaker.close();
  // Another format opened another device, which started the file anew.
  EXPECT_EQ(sounding(test::readFile(out)), third.bytes);
}

TEST_F(SoundDiskTest, StopSilencesAtOnceAndTheNextClipPlaysWhole) {
  std::filesystem::path out = dir_ / "out.raw";
  EnvGuard driver("SDL_AUDIODRIVER", "disk");
  EnvGuard file("SDL_DISKAUDIOFILE", out.string());
  Pcm longClip = square({24000, 1}, std::chrono::milliseconds(2000), 8000);
  Pcm next = square({24000, 1}, std::chrono::milliseconds(300), 4000);
  Speaker speaker;
  std::optional<bool> played;
  Clock::time_point ended;
  std::thread player([&] {
    played = speaker.play(longClip);
    ended = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto stopping = Clock::now();
  speaker.stop();
  player.join();
  EXPECT_EQ(played, false);
  EXPECT_LT(ended - stopping, std::chrono::milliseconds(500));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  size_t heardOfLong = sounding(test::readFile(out)).size();
  EXPECT_GT(heardOfLong, 0u);
  EXPECT_LT(heardOfLong, longClip.bytes.size() / 2);

  EXPECT_TRUE(speaker.play(next));
  speaker.close();
  std::string heard = sounding(test::readFile(out));
  // What the long clip left is all its own, then the whole next clip follows.
  EXPECT_EQ(heard, longClip.bytes.substr(0, heardOfLong) + next.bytes);
}

TEST_F(SoundDiskTest, PlayRacingCloseOnTheDummyDriver) {
  EnvGuard driver("SDL_AUDIODRIVER", "dummy");
  Speaker speaker;
  Pcm shortClip = square({24000, 1}, std::chrono::milliseconds(60), 1000);
  // Closing a device takes SDL a fifth of a second, so fewer rounds than the
  // fake's; they still run every order of opening, writing and closing.
  for (int round = 0; round < 15; ++round) {
    std::thread player([&] {
      try {
        speaker.play(shortClip);
      } catch (const AudioFailure&) {
        // A close may land while the line is being opened.
      }
    });
    speaker.close();
    player.join();
  }
}

TEST_F(SoundDiskTest, AMissingOrUnknownDriverIsAPhrase) {
  struct sigaction before {}, after {};
  sigaction(SIGINT, nullptr, &before);
  {
    EnvGuard driver("SDL_AUDIODRIVER", "bogus");
    EXPECT_EQ(failureOf(Sound::microphone({})), "Audio target 'bogus' not available");
    EXPECT_EQ(Sound::speakers(), "Audio target 'bogus' not available");
  }
  {
    EnvGuard driver("SDL_AUDIODRIVER", "alsa");
    EnvGuard config("ALSA_CONFIG_PATH", "/dev/null");
    testing::internal::CaptureStderr();
    std::string microphone = failureOf(Sound::microphone({}));
    std::optional<std::string> speakers = Sound::speakers();
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(microphone, "no microphone was found");
    EXPECT_EQ(speakers, "no audio output answered");
    EXPECT_EQ(errors, "");
  }
  sigaction(SIGINT, nullptr, &after);
  EXPECT_EQ(before.sa_handler, after.sa_handler);
}

}  // namespace
}  // namespace lumeda
