#include "voice/TurnDetector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace lumeda {
namespace {

VoiceSettings settings(std::optional<int32_t> bargeInMs = std::nullopt,
                       std::optional<int32_t> unattended = std::nullopt) {
  return VoiceSettings(std::nullopt, std::nullopt, std::nullopt, std::nullopt, unattended,
                       bargeInMs, std::nullopt, "SENTENCE");
}

TurnDetector detector(std::optional<int32_t> bargeInMs = std::nullopt,
                      std::optional<int32_t> unattended = std::nullopt) {
  return TurnDetector([=] { return settings(bargeInMs, unattended); });
}

const TurnDetector::Heard NOTHING = TurnDetector::Nothing{};
const TurnDetector::Heard BARGE_IN = TurnDetector::BargeIn{};
TurnDetector::Heard ended(bool spoke) { return TurnDetector::Ended{spoke}; }

TEST(TurnDetectorTest, Loudness) {
  const uint8_t full[] = {0x00, 0x80, 0x00, 0x80, 0x7f};  // two -32768 samples, one odd byte
  EXPECT_DOUBLE_EQ(TurnDetector::loudness(full, 5), 1.0);
  EXPECT_DOUBLE_EQ(TurnDetector::loudness(full, 1), 0.0);
  EXPECT_DOUBLE_EQ(TurnDetector::loudness(full, 0), 0.0);
  const uint8_t mixed[] = {0x00, 0x40, 0x00, 0x00};  // 0.5 and 0
  EXPECT_DOUBLE_EQ(TurnDetector::loudness(mixed, 4), std::sqrt(0.125));
  EXPECT_EQ(TurnDetector::text(ended(true)), "Ended(spoke=true)");
  EXPECT_EQ(TurnDetector::text(BARGE_IN), "BargeIn");
  EXPECT_EQ(TurnDetector::text(NOTHING), "Nothing");
}

TEST(TurnDetectorTest, MeterAndThreshold) {
  TurnDetector d = detector();
  d.frame(0.01, 0, false, false);
  EXPECT_DOUBLE_EQ(d.level(), 0.06);
  d.frame(0.0099, 1, false, false);
  EXPECT_DOUBLE_EQ(d.level(), 0.0);
  d.frame(0.5, 2, false, false);
  EXPECT_DOUBLE_EQ(d.level(), 1.0);

  // Room level at its start value: the threshold is clamped to 0.02.
  TurnDetector fresh = detector();
  fresh.frame(0.02, 0, false, false);
  EXPECT_FALSE(fresh.heardSpeech());
  fresh.frame(0.0201, 1, false, false);
  EXPECT_TRUE(fresh.heardSpeech());

  // A quiet room: 0.002 × 250 % is below 0.01, so 0.011 is speech.
  TurnDetector quiet = detector();
  quiet.frame(0.002, 0, false, false);
  quiet.frame(0.011, 1, false, false);
  EXPECT_TRUE(quiet.heardSpeech());

  TurnDetector muted = detector();
  muted.frame(0.9, 0, true, false);
  EXPECT_FALSE(muted.heardSpeech());
}

TEST(TurnDetectorTest, APauseEndsTheTurnAfterItsLength) {
  TurnDetector d = detector();
  EXPECT_EQ(d.frame(0.5, 0, false, false), NOTHING);
  // Muted audio after speech still lets the pause end the turn.
  EXPECT_EQ(d.frame(0.5, 1000, true, false), NOTHING);
  EXPECT_EQ(d.frame(0.0, 2500, false, false), NOTHING);
  EXPECT_EQ(d.frame(0.0, 2501, false, false), ended(true));
  EXPECT_FALSE(d.heardSpeech());
}

TEST(TurnDetectorTest, BargeInAfterItsLengthWithShortGapsBridged) {
  TurnDetector d = detector();
  for (int64_t t = 0; t < 1000; t += 100) EXPECT_EQ(d.frame(0.5, t, false, true), NOTHING) << t;
  EXPECT_EQ(d.frame(0.5, 1000, false, true), BARGE_IN);

  TurnDetector bridged = detector();
  EXPECT_EQ(bridged.frame(0.5, 0, false, true), NOTHING);
  EXPECT_EQ(bridged.frame(0.0, 200, false, true), NOTHING);
  EXPECT_EQ(bridged.frame(0.5, 500, false, true), NOTHING);
  EXPECT_EQ(bridged.frame(0.5, 1000, false, true), BARGE_IN);

  TurnDetector restarted = detector();
  EXPECT_EQ(restarted.frame(0.5, 0, false, true), NOTHING);
  EXPECT_EQ(restarted.frame(0.5, 501, false, true), NOTHING);  // a 501 ms gap starts again
  EXPECT_EQ(restarted.frame(0.5, 1000, false, true), NOTHING);
  EXPECT_EQ(restarted.frame(0.5, 1400, false, true), NOTHING);
  EXPECT_EQ(restarted.frame(0.5, 1501, false, true), BARGE_IN);

  for (int32_t off : {0, -5}) {
    TurnDetector never = detector(off);
    for (int64_t t = 0; t <= 2000; t += 100) {
      EXPECT_NE(never.frame(0.5, t, false, true), BARGE_IN) << off << " at " << t;
    }
  }
  TurnDetector notNow = detector();
  for (int64_t t = 0; t <= 2000; t += 100) EXPECT_NE(notNow.frame(0.5, t, false, false), BARGE_IN);
}

TEST(TurnDetectorTest, AnUnattendedPeriodEnds) {
  TurnDetector silent = detector();
  EXPECT_EQ(silent.frame(0.0, 0, false, false), NOTHING);
  EXPECT_EQ(silent.frame(0.0, 600'000, false, false), NOTHING);
  EXPECT_EQ(silent.frame(0.0, 600'001, false, false), ended(false));

  TurnDetector talker = detector(std::nullopt, 1000);
  EXPECT_EQ(talker.frame(0.5, 0, false, false), NOTHING);
  EXPECT_EQ(talker.frame(0.5, 1000, false, false), NOTHING);
  EXPECT_EQ(talker.frame(0.5, 1001, false, false), ended(true));
}

}  // namespace
}  // namespace lumeda
