#include <gtest/gtest.h>

#include "Clips.h"
#include "voice/Sound.h"

namespace lumeda {
namespace {

using test::quoted;
using test::run;

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

TEST(SoundDecodeTest, LooksLikeMp3ByTheFirstBytes) {
  struct Case {
    std::string audio;
    bool mp3;
  } cases[] = {
      {bytes({'I', 'D', '3', 4}), true},
      {bytes({0xFF, 0xFB, 0x90, 0x00}), true},
      {bytes({0xFF, 0xE0, 0x00, 0x00}), true},
      {bytes({0xFF, 0xD0, 0x00, 0x00}), false},  // the third top bit is clear
      {bytes({0xFF, 0xFB, 0x90}), false},        // fewer than 4 bytes
      {bytes({'I', 'D', '3'}), false},
      {"RIFF....WAVE", false},
      {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.audio));
    EXPECT_EQ(Sound::looksLikeMp3(c.audio), c.mp3);
  }
}

TEST(SoundDecodeTest, WavOfThreeSamplesHasTheRecordingHeader) {
  std::string pcm = bytes({1, 2, 3, 4, 5, 6});
  std::string expected = "RIFF" + bytes({0x2A, 0, 0, 0}) + "WAVEfmt " +
                         bytes({0x10, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0, 2, 0,
                                0x10, 0}) +
                         "data" + bytes({6, 0, 0, 0}) + pcm;
  EXPECT_EQ(Sound::wav(pcm, Sound::RECORDING), expected);
}

class SoundClipsTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(Sound::prepare(), std::nullopt);
    dir_ = new test::TempDir;
    speech_ = test::spoken(*dir_, "speech.wav", "Here are the files in this folder");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  // A 24 kHz mono MP3 at 48 kbps without the encoder's tag frame: 144-byte
  // frames of 576 samples each.
  static std::string mp3() {
    std::filesystem::path wav = test::soxed(*dir_, speech_, "speech24.wav", "-r 24000 -c 1 -b 16");
    std::filesystem::path out = *dir_ / "speech.mp3";
    run("lame --quiet -t --cbr -b 48 -m m " + quoted(wav) + " " + quoted(out));
    return test::readFile(out);
  }

  static test::TempDir* dir_;
  static std::filesystem::path speech_;
};

test::TempDir* SoundClipsTest::dir_ = nullptr;
std::filesystem::path SoundClipsTest::speech_;

TEST_F(SoundClipsTest, WavKeepsItsRateChannelsAndBytes) {
  std::filesystem::path stereo = test::soxed(*dir_, speech_, "stereo.wav", "-r 22050 -c 2 -b 16");
  std::string file = test::readFile(stereo);
  std::optional<Pcm> pcm = Sound::decode(file, std::nullopt);
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->format, (AudioFormat{22050, 2}));
  EXPECT_EQ(pcm->bytes, test::wavData(file));
  // The server's type does not matter for a sound file.
  EXPECT_EQ(Sound::decode(file, "audio/wav"), pcm);
}

TEST_F(SoundClipsTest, EightBitAndFloatWavsComeBackSixteenBit) {
  for (std::string options : {"-r 16000 -c 1 -b 8 -e unsigned-integer", "-r 16000 -c 1 -b 32 -e floating-point"}) {
    SCOPED_TRACE(options);
    std::filesystem::path file = test::soxed(*dir_, speech_, "other.wav", options);
    std::optional<Pcm> pcm = Sound::decode(test::readFile(file), "audio/wav");
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->format, (AudioFormat{16000, 1}));
    std::string reference = test::wavData(test::readFile(
        test::soxed(*dir_, speech_, "reference.wav", "-r 16000 -c 1 -b 16")));
    EXPECT_NEAR(static_cast<double>(pcm->bytes.size()), static_cast<double>(reference.size()), 4);
  }
}

TEST_F(SoundClipsTest, Mp3ChosenByTypeInAnyCaseOrByItsFirstBytes) {
  std::string clip = mp3();
  ASSERT_EQ(static_cast<uint8_t>(clip[0]), 0xFF);
  std::optional<Pcm> pcm = Sound::decode(clip, "AUDIO/MPEG");
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->format, (AudioFormat{24000, 1}));
  EXPECT_EQ(pcm->bytes.size() % (576 * 2), 0u);
  EXPECT_EQ(Sound::decode(clip, std::nullopt), pcm);
  EXPECT_EQ(Sound::decode(clip, "audio/mp3"), pcm);
  EXPECT_EQ(Sound::mp3(clip), pcm);

  // "ID3" makes a clip MP3 whatever the type says; a tag alone decodes to nothing.
  std::string tagged = "ID3" + bytes({4, 0, 0, 0, 0, 0, 0}) + clip;
  std::optional<Pcm> fromTagged = Sound::decode(tagged, "audio/wav");
  ASSERT_TRUE(fromTagged);
  EXPECT_EQ(fromTagged->bytes, pcm->bytes);
  EXPECT_EQ(Sound::decode("ID3" + bytes({4, 0, 0, 0, 0, 0, 0}), "audio/wav"), std::nullopt);
}

TEST_F(SoundClipsTest, AMp3BrokenInItsTenthFrameKeepsTheNineBefore) {
  std::string clip = mp3();
  const size_t frame = 144, tenth = 9 * frame;
  ASSERT_GT(clip.size(), tenth + frame);
  ASSERT_EQ(static_cast<uint8_t>(clip[tenth]), 0xFF);
  std::string cut = clip.substr(0, tenth + frame / 2);
  std::string zeroed = clip;
  std::fill(zeroed.begin() + tenth, zeroed.begin() + tenth + frame, '\0');
  for (const std::string& broken : {cut, zeroed}) {
    std::optional<Pcm> pcm = Sound::decode(broken, "audio/mpeg");
    ASSERT_TRUE(pcm);
    EXPECT_EQ(pcm->bytes.size(), 10'368u);  // 9 frames of 576 samples
  }
}

TEST_F(SoundClipsTest, WhatIsNeitherMp3NorASoundFileGivesNothing) {
  struct Case {
    std::string audio;
    std::optional<std::string> type;
  } cases[] = {
      {bytes({0xFF, 0xFB, 0x90}), std::nullopt},
      {"", std::nullopt},
      {"plain text, no sound at all", "text/plain"},
      {"RIFF\x10\0\0\0WAVEjunk", "audio/wav"},
      {"garbage claimed to be mpeg", "audio/mpeg"},
      {bytes({0xFF, 0xFB, 0x90, 0x00, 0x00}), "audio/ogg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.audio));
    EXPECT_EQ(Sound::decode(c.audio, c.type), std::nullopt);
  }
}

TEST_F(SoundClipsTest, AWavEndingMidFrameGivesOnlyWholeFrames) {
  // The header names 65 channels at 24 kHz, with a block of 2 bytes; its
  // 2,400 data bytes are not whole frames of 65 channels.
  std::string wav = "RIFF" + bytes({0x84, 0x09, 0, 0}) + "WAVEfmt " +
                    bytes({0x10, 0, 0, 0, 1, 0, 65, 0, 0xC0, 0x5D, 0, 0, 0x80, 0xBB, 0, 0, 2, 0,
                           0x10, 0}) +
                    "data" + bytes({0x60, 0x09, 0, 0}) + std::string(2400, '\x11');
  std::optional<Pcm> pcm = Sound::decode(wav, "audio/wav");
  if (!pcm) return;  // refusing it is as good
  ASSERT_GT(pcm->format.channels, 0);
  EXPECT_EQ(pcm->bytes.size() % static_cast<size_t>(pcm->format.frameBytes()), 0u);
}

TEST_F(SoundClipsTest, DecodingStopsAtTenMinutes) {
  std::filesystem::path wav = *dir_ / "long.wav";
  run("sox -n -r 8000 -c 1 -b 16 " + quoted(wav) + " synth 720 sine 440 2>/dev/null");
  std::filesystem::path out = *dir_ / "long.mp3";
  run("lame --quiet -t --cbr -b 8 -m m " + quoted(wav) + " " + quoted(out));
  std::optional<Pcm> pcm = Sound::decode(test::readFile(out), "audio/mpeg");
  ASSERT_TRUE(pcm);
  EXPECT_EQ(pcm->bytes.size(), static_cast<size_t>(pcm->format.bytesPerSecond()) * 600);
  std::optional<Pcm> file = Sound::decode(test::readFile(wav), "audio/wav");
  ASSERT_TRUE(file);
  EXPECT_EQ(file->bytes.size(), 8000u * 2 * 600);
}

}  // namespace
}  // namespace lumeda
