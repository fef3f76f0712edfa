#include "voice/Microphone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "Clips.h"
#include "FakeAudio.h"
#include "voice/Sound.h"

namespace lumeda {
namespace {

using Clock = std::chrono::steady_clock;

Sound::AudioSource source(std::shared_ptr<AudioSystem> system) {
  return [system] { return Sound::Ready(system); };
}

Sound::AudioSource problem(std::string text) {
  return [text] { return Sound::Ready(text); };
}

std::string failureOf(const Sound::Opened& opened) {
  auto* text = std::get_if<std::string>(&opened);
  return text ? *text : "(a microphone)";
}

std::shared_ptr<Microphone> microphoneOf(const Sound::Opened& opened) {
  auto* mic = std::get_if<std::shared_ptr<Microphone>>(&opened);
  return mic ? *mic : nullptr;
}

TEST(MicrophoneTest, CaptureFormatsAreTriedInOrder) {
  struct Case {
    std::set<int32_t> rates;
    int32_t chosen;
    size_t frameBytes;
    size_t tried;
  } cases[] = {
      {{16000, 48000}, 16000, 640, 1},
      {{48000}, 48000, 1920, 2},
      {{44100}, 44100, 1764, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen);
    auto audio = std::make_shared<test::FakeAudio>(c.rates);
    auto mic = microphoneOf(Sound::microphone({}, source(audio)));
    ASSERT_TRUE(mic);
    ASSERT_EQ(audio->asked.size(), c.tried);
    EXPECT_EQ(audio->asked.back(), (AudioFormat{c.chosen, 1}));
    // A fifth of a second of capture buffer.
    EXPECT_EQ(audio->line->buffer, static_cast<size_t>(c.chosen) * 2 / 5);
    audio->line->give(std::string(c.frameBytes * 2, '\x01'));
    std::optional<std::string> frame = mic->read();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->size(), 640u);
    EXPECT_EQ(audio->line->firstRead(), c.frameBytes);
    mic->close();
    EXPECT_EQ(mic->read(), std::nullopt);
  }
}

TEST(MicrophoneTest, FailuresArePhrasesForThePerson) {
  test::TempDir dir;
  test::writeFile(dir / "notes.txt", "these are notes, not sound");
  std::filesystem::create_directory(dir / "folder");
  auto none = std::make_shared<test::FakeAudio>(std::set<int32_t>{});
  auto silent = std::make_shared<test::FakeAudio>();
  silent->failWith = "";
  auto busy = std::make_shared<test::FakeAudio>();
  busy->failWith = "Device or resource busy";
  auto mic = [&](const std::string& path) {
    return Platform::Env{{"LUMEDA_SHELL_MICROPHONE", path}};
  };
  std::string folder = (dir / "folder").string(), notes = (dir / "notes.txt").string();
  struct Case {
    Platform::Env env;
    Sound::AudioSource audio;
    std::string failure;
  } cases[] = {
      {{}, source(none), "no microphone was found"},
      {{}, source(silent), "no microphone answered"},
      {{}, source(busy), "Device or resource busy"},
      {{}, problem("the sound library is missing"), "the sound library is missing"},
      {mic(folder), source(silent), "LUMEDA_SHELL_MICROPHONE names " + folder + ", which is not there"},
      {mic(folder + "/gone.wav"), source(silent),
       "LUMEDA_SHELL_MICROPHONE names " + folder + "/gone.wav, which is not there"},
      // The fake decodes nothing, so any file is no recording to it.
      {mic(notes), source(silent), notes + " is not a WAV recording"},
      {mic(notes), problem("no sound library"), "no sound library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failure);
    EXPECT_EQ(failureOf(Sound::microphone(c.env, c.audio)), c.failure);
  }
  // A recording named only by blanks is no recording: the hardware is used.
  EXPECT_TRUE(microphoneOf(Sound::microphone(mic("   "), source(std::make_shared<test::FakeAudio>()))));
}

TEST(MicrophoneTest, PlainlyTable) {
  struct Case {
    std::string message, kind, what, phrase;
  } cases[] = {
      {"No line matching interface TargetDataLine", "AudioFailure", "microphone", "no microphone was found"},
      {"No line matching", "AudioFailure", "audio output", "no audio output was found"},
      {"", "AudioFailure", "microphone", "the microphone could not be opened (AudioFailure)"},
      {"  ", "filesystem_error", "audio output", "the audio output could not be opened (filesystem_error)"},
      {"Audio target 'bogus' not available", "AudioFailure", "microphone", "Audio target 'bogus' not available"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phrase);
    EXPECT_EQ(Sound::plainly(c.message, c.kind, c.what), c.phrase);
  }
  EXPECT_EQ(Sound::plainly(AudioFailure(""), "microphone"),
            "the microphone could not be opened (AudioFailure)");
}

TEST(MicrophoneTest, ToRecordingDecimatesToTheNearestEarlierSample) {
  // A ramp: sample i holds i.
  std::vector<int16_t> ramp(882);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int16_t>(i);
  std::string frame = test::samplesOf(ramp);
  std::string out = LineMicrophone::toRecording(frame, {44100, 1});
  ASSERT_EQ(out.size(), 640u);
  // The step is the float nearest 2.75625, added up in double.
  EXPECT_EQ(test::sampleAt(out, 160), 440);
  EXPECT_EQ(test::sampleAt(out, 1), 2);
  EXPECT_EQ(test::sampleAt(out, 319), static_cast<int16_t>(319 * 2.7562499046325684));

  std::vector<int16_t> wide(960);
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<int16_t>(i);
  std::string thirds = LineMicrophone::toRecording(test::samplesOf(wide), {48000, 1});
  ASSERT_EQ(thirds.size(), 640u);
  EXPECT_EQ(test::sampleAt(thirds, 100), 300);
  // A short frame gives what it holds; the recording format passes unchanged.
  EXPECT_EQ(LineMicrophone::toRecording(test::samplesOf({7, 8, 9, 10}), {48000, 1}),
            test::samplesOf({7}));
  EXPECT_EQ(LineMicrophone::toRecording(frame, Sound::RECORDING), frame);
  EXPECT_EQ(LineMicrophone::toRecording("", {44100, 1}), "");
}

TEST(MicrophoneTest, FlushEndsAWaitingReadWithWhatCameSoFar) {
  auto audio = std::make_shared<test::FakeAudio>();
  auto mic = microphoneOf(Sound::microphone({}, source(audio)));
  ASSERT_TRUE(mic);
  audio->line->give(std::string(100, '\x02'));
  std::optional<std::string> frame;
  std::thread reader([&] { frame = mic->read(); });
  while (audio->line->readCount() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  mic->flush();
  reader.join();
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, std::string(100, '\x02'));

  std::thread waiting([&] { frame = mic->read(); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  mic->close();
  waiting.join();
  EXPECT_EQ(frame, std::nullopt);
}

class RecordingTest : public testing::Test {
 protected:
  std::shared_ptr<Microphone> recorded(const std::string& wav) {
    test::writeFile(dir_ / "mic.wav", wav);
    Sound::Opened opened = Sound::microphone({{"LUMEDA_SHELL_MICROPHONE", (dir_ / "mic.wav").string()}});
    EXPECT_EQ(failureOf(opened), "(a microphone)");
    return microphoneOf(opened);
  }
  test::TempDir dir_;
};

TEST_F(RecordingTest, ASecondOfRecordingIsFiftyFramesThenSilence) {
  std::string pcm(32000, '\0');
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<char>(1 + i % 200);
  auto mic = recorded(Sound::wav(pcm, Sound::RECORDING));
  ASSERT_TRUE(mic);
  auto start = Clock::now();
  std::string heard;
  for (int i = 0; i < 50; ++i) {
    std::optional<std::string> frame = mic->read();
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->size(), 640u);
    heard += *frame;
  }
  // Replayed in real time: 20 ms a frame.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(50 * 20));
  EXPECT_EQ(heard, pcm);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(mic->read(), std::string(640, '\0'));
  mic->flush();
  mic->close();
  EXPECT_EQ(mic->read(), std::nullopt);
}

TEST_F(RecordingTest, ALastShortFrameIsKept) {
  std::string pcm(650, '\x05');
  auto mic = recorded(Sound::wav(pcm, Sound::RECORDING));
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->read(), std::string(640, '\x05'));
  EXPECT_EQ(mic->read(), std::string(10, '\x05'));
  EXPECT_EQ(mic->read(), std::string(640, '\0'));
}

TEST_F(RecordingTest, OtherFormatsAreConvertedFirst) {
  test::TempDir clips;
  std::filesystem::path speech = test::spoken(clips, "speech.wav", "one two three");
  std::filesystem::path stereo = test::soxed(clips, speech, "stereo.wav", "-r 44100 -c 2 -b 16");
  std::string data = test::wavData(test::readFile(stereo));
  auto mic = recorded(test::readFile(stereo));
  ASSERT_TRUE(mic);
  // 44.1 kHz stereo has 11.025 times the bytes of 16 kHz mono.
  size_t expected = data.size() * 16000 / 44100 / 2;
  size_t total = 0;
  for (size_t i = 0; i < expected / 640 + 1; ++i) {
    std::optional<std::string> frame = mic->read();
    ASSERT_TRUE(frame);
    total += frame->size();
  }
  EXPECT_NEAR(static_cast<double>(total), static_cast<double>(expected), 640.0);
}

TEST_F(RecordingTest, CloseDuringTheWaitEndsTheRead) {
  auto mic = recorded(Sound::wav(std::string(6400, '\x01'), Sound::RECORDING));
  ASSERT_TRUE(mic);
  std::optional<std::string> frame = "unset";
  std::thread reader([&] { frame = mic->read(); });
  mic->close();
  reader.join();
  EXPECT_TRUE(frame == std::nullopt || frame->size() == 640);
  EXPECT_EQ(mic->read(), std::nullopt);
}

}  // namespace
}  // namespace lumeda
