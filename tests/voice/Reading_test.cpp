#include "voice/Reading.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "base/Interrupt.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "voice/MarkdownSamples.h"
#include "voice/Speakable.h"
#include "voice/SpeechChunker.h"

namespace lumeda {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The functions a reading is given, recording what they were asked.
struct World {
  std::mutex lock;
  std::vector<std::string> spoken, sounds, played, problems;
  std::function<Api::Audio(const std::string&)> speech = [](const std::string& text) {
    return Api::Audio{text, "audio/wav"};
  };
  std::function<void(const Pcm&)> playing = [](const Pcm&) {};
  int silenced = 0;

  std::unique_ptr<Reading> reading(std::string chunking = "SENTENCE") {
    return std::make_unique<Reading>(
        chunking,
        [this](const std::string& text) {
          {
            std::lock_guard guard(lock);
            spoken.push_back(text);
          }
          return speech(text);
        },
        [this](const std::string& url) {
          std::lock_guard guard(lock);
          sounds.push_back(url);
          return Api::Audio{"sound " + url, "audio/wav"};
        },
        [this](const Pcm& pcm) {
          playing(pcm);
          std::lock_guard guard(lock);
          played.push_back(pcm.bytes);
          return true;
        },
        [this] {
          std::lock_guard guard(lock);
          ++silenced;
        },
        [](std::string_view bytes, std::optional<std::string_view> type) -> std::optional<Pcm> {
          if (type != "audio/wav") return std::nullopt;
          return Pcm{std::string(bytes), {24000, 1}};
        },
        [this](const std::string& text) {
          std::lock_guard guard(lock);
          problems.push_back(text);
        });
  }
  template <class T>
  T copy(const T& field) {
    std::lock_guard guard(lock);
    return field;
  }
};

TEST(ReadingTest, ShortPiecesWaitForMoreTextOrTheEnd) {
  World world;
  auto reading = world.reading();
  reading->push("Hello.", false);
  reading->push("Hello. This is a longer sentence that follows.", false);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(world.copy(world.spoken).empty());
  reading->push("Hello. This is a longer sentence that follows.", true);
  EXPECT_EQ(reading->waitFinished(5s), true);
  EXPECT_EQ(world.copy(world.spoken),
            std::vector<std::string>{"Hello. This is a longer sentence that follows."});
  EXPECT_EQ(world.copy(world.played), world.copy(world.spoken));
}

TEST(ReadingTest, ShortAnswerAndEmptyAnswer) {
  World world;
  auto reading = world.reading();
  reading->push("Yes.", false);
  reading->push("Yes. ", false);
  reading->push("Yes. ", true);
  EXPECT_EQ(reading->waitFinished(5s), true);
  EXPECT_EQ(world.copy(world.spoken), std::vector<std::string>{"Yes."});

  World quiet;
  auto empty = quiet.reading();
  empty->push("", true);
  EXPECT_EQ(empty->waitFinished(5s), true);
  EXPECT_TRUE(quiet.copy(quiet.spoken).empty());
  EXPECT_FALSE(empty->audible());
}

TEST(ReadingTest, NothingIsQueuedAfterTheFinalPush) {
  World world;
  auto reading = world.reading();
  reading->say("One moment.");
  reading->sound("/api/sounds/chime.mp3");
  reading->say("---");  // a table rule: nothing left to say
  reading->push("The answer is here and it is long enough.", true);
  reading->push("The answer is here and it is long enough. More.", true);
  reading->say("Too late.");
  reading->sound("/late.mp3");
  EXPECT_EQ(reading->waitFinished(5s), true);
  EXPECT_EQ(world.copy(world.spoken),
            (std::vector<std::string>{"One moment.", "The answer is here and it is long enough."}));
  EXPECT_EQ(world.copy(world.sounds), std::vector<std::string>{"/api/sounds/chime.mp3"});
  EXPECT_EQ(world.copy(world.played),
            (std::vector<std::string>{"One moment.", "sound /api/sounds/chime.mp3",
                                      "The answer is here and it is long enough."}));
}

TEST(ReadingTest, ARefusedServiceIsToldOnceAndTheReadingStillFinishes) {
  World world;
  world.speech = [](const std::string&) -> Api::Audio {
    throw LumedaException("This workspace has no speech model.");
  };
  auto reading = world.reading();
  reading->push("First sentence here. Second sentence there. Third one too.", true);
  EXPECT_EQ(reading->waitFinished(5s), true);
  EXPECT_EQ(world.copy(world.problems),
            std::vector<std::string>{"This workspace has no speech model."});
  EXPECT_TRUE(world.copy(world.played).empty());

  World other;
  other.speech = [](const std::string&) -> Api::Audio { throw std::runtime_error(""); };
  auto second = other.reading();
  second->say("Something to say.");
  second->push("", true);
  EXPECT_EQ(second->waitFinished(5s), true);
  EXPECT_EQ(other.copy(other.problems),
            std::vector<std::string>{"The answer could not be read aloud."});
}

TEST(ReadingTest, AClipOfAnUnplayableTypeIsSkipped) {
  World world;
  world.speech = [](const std::string& text) {
    return Api::Audio{text, text.starts_with("Second") ? std::optional<std::string>("audio/ogg")
                                                       : std::optional<std::string>("audio/wav")};
  };
  auto reading = world.reading("PARAGRAPH");
  reading->push("First paragraph.\n\nSecond paragraph.\n\nThird paragraph.", true);
  EXPECT_EQ(reading->waitFinished(5s), true);
  EXPECT_EQ(world.copy(world.played),
            (std::vector<std::string>{"First paragraph.", "Third paragraph."}));
  EXPECT_EQ(world.copy(world.problems),
            std::vector<std::string>{"The speech came back as audio/ogg the Shell cannot play."});

  World untyped;
  untyped.speech = [](const std::string& text) { return Api::Audio{text, std::nullopt}; };
  auto second = untyped.reading();
  second->push("Nothing says what this is.", true);
  EXPECT_EQ(second->waitFinished(5s), true);
  EXPECT_EQ(untyped.copy(untyped.problems),
            std::vector<std::string>{"The speech came back as something the Shell cannot play."});
}

TEST(ReadingTest, StopWhileTheServerIsAskedEndsQuietly) {
  World world;
  std::atomic<bool> asked{false};
  world.speech = [&](const std::string&) -> Api::Audio {
    asked = true;
    // As the HTTP layer does: a stopped wait ends with "Stopped.".
    Interrupt::sleep(10s);
    throw LumedaException("Stopped.");
  };
  auto reading = world.reading();
  reading->push("A sentence that waits for the server.", true);
  while (!asked) std::this_thread::sleep_for(1ms);
  reading->stop();
  EXPECT_EQ(reading->waitFinished(5s), false);
  reading->stop();
  auto destroying = Clock::now();
  reading.reset();
  EXPECT_LT(Clock::now() - destroying, 1s);
  EXPECT_TRUE(world.copy(world.problems).empty());
  EXPECT_EQ(world.copy(world.silenced), 1);
}

TEST(ReadingTest, StopBetweenClipsSilencesNothingAudible) {
  World world;
  auto reading = world.reading();
  reading->push("One clip only, and a long one at that. ", false);
  while (world.copy(world.played).empty()) std::this_thread::sleep_for(1ms);
  reading->stop();
  EXPECT_FALSE(reading->audible());
  EXPECT_TRUE(reading->stopped());
  EXPECT_EQ(world.copy(world.silenced), 1);
  EXPECT_EQ(reading->finished(), false);
  reading->push("More text that no longer matters at all.", true);
  reading.reset();
  EXPECT_EQ(world.copy(world.spoken).size(), 1u);
}

TEST(ReadingTest, AFailureWhilePlayingEndsTheReading) {
  World world;
  world.playing = [](const Pcm&) { throw std::runtime_error(""); };
  auto reading = world.reading();
  reading->push("This cannot be played. Nor can this, later on.", true);
  EXPECT_EQ(reading->waitFinished(5s), false);
  EXPECT_EQ(world.copy(world.problems), std::vector<std::string>{"The answer could not be played."});
}

TEST(ReadingTest, PiecesFollowTheAnswerAsItGrows) {
  struct Case {
    std::string label;
    std::vector<std::string> chunks;
    std::vector<std::string> spoken;
  } cases[] = {
      {"the demo answer",
       {"Here are the files in this folder. ", "There are three of them.\n\n",
        "- a.txt holds the notes\n- b.txt is empty"},
       {"Here are the files in this folder.", "There are three of them.",
        "a.txt holds the notes\nb.txt is empty"}},
      {"a numbered list after a blank line",
       {"Do these steps in this order please.\n\n", "1. First step\n", "2. Second step"},
       {"Do these steps in this order please.", "First step\nSecond step"}},
      {"a heading after a blank line",
       {"This is the introduction to it all.\n\n", "## Details\nThe details follow here."},
       {"This is the introduction to it all.", "Details\nThe details follow here."}},
      // The link collapses to its label once it closes, inside text already queued.
      {"a link completing",
       {"See [the guide](https://example.test/a-long-address. Then more text follows here. ",
        ") and a final sentence that is long.", " Another sentence is added at the very end."},
       {"See [the guide](a link Then more text follows here.",
        "Another sentence is added at the very end."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    World world;
    auto reading = world.reading();
    std::string answer;
    for (const std::string& chunk : c.chunks) {
      answer += chunk;
      reading->push(answer, false);
    }
    reading->push(answer, true);
    EXPECT_EQ(reading->waitFinished(5s), true);
    EXPECT_EQ(world.copy(world.spoken), c.spoken);
  }
}

// The pieces of the given pushes, the last one final, worked out the plain
// way: each push makes the whole answer speakable again and cuts what was
// not cut before.
std::vector<std::string> piecesOfEveryWholeAnswer(const std::vector<std::string>& pushes) {
  std::vector<std::string> spoken;
  size_t cutSoFar = 0;
  for (size_t i = 0; i < pushes.size(); ++i) {
    const bool done = i + 1 == pushes.size();
    const std::string speakable = Speakable::of(pushes[i]);
    cutSoFar = std::min(cutSoFar, Text::utf16Length(speakable));
    const std::string rest = speakable.substr(Text::utf16Prefix(speakable, cutSoFar).size());
    SpeechChunker::Cut cut = SpeechChunker::pieces(rest, done, "SENTENCE");
    size_t held = 0;
    for (const std::string& part : cut.parts) held += Text::utf16Length(part);
    if (!done && held < 24) continue;
    spoken.insert(spoken.end(), cut.parts.begin(), cut.parts.end());
    // The white space that ends the used text is left for the next cut.
    const std::string used = Text::utf16Prefix(rest, static_cast<size_t>(cut.upTo));
    const std::string white = used.substr(used.size() - SpeechChunker::trailingWhite(used));
    cutSoFar += static_cast<size_t>(cut.upTo) - Text::utf16Length(white);
  }
  return spoken;
}

TEST(ReadingTest, AnAnswerPushedInPiecesOfAnySizeIsSpokenAsItsWholeTextsSay) {
  std::mt19937 random(11);
  std::vector<std::string> answers = {samples::answer()};
  for (int i = 0; i < 20; ++i) answers.push_back(samples::randomMarkdown(random, 20 + random() % 120));
  for (const std::string& answer : answers) {
    for (size_t longest : {1, 16, 200}) {
      SCOPED_TRACE(::testing::Message() << "pieces of up to " << longest << " bytes of: " << answer);
      std::vector<std::string> pushes;
      for (size_t at : samples::randomCuts(random, answer.size(), longest)) {
        pushes.push_back(answer.substr(0, at));
      }
      pushes.push_back(answer);  // the final push
      World world;
      auto reading = world.reading();
      for (size_t i = 0; i < pushes.size(); ++i) reading->push(pushes[i], i + 1 == pushes.size());
      ASSERT_EQ(reading->waitFinished(10s), true);
      EXPECT_EQ(world.copy(world.spoken), piecesOfEveryWholeAnswer(pushes));
    }
  }
}

TEST(ReadingTest, StopsAtRandomPoints) {
  std::mt19937 random(28);
  for (int round = 0; round < 1000; ++round) {
    World world;
    world.playing = [](const Pcm&) { Interrupt::sleep(1ms); };
    auto reading = world.reading();
    const int at = static_cast<int>(random() % 6);
    auto act = [&](int step) {
      if (step == at) reading->stop();
    };
    act(0);
    reading->push("The first sentence of this answer. ", false);
    act(1);
    reading->say("Something said between.");
    act(2);
    reading->push("The first sentence of this answer. And a second one after it. ", false);
    act(3);
    reading->push("The first sentence of this answer. And a second one after it. End.", true);
    act(4);
    std::optional<bool> finished = reading->waitFinished(5s);
    ASSERT_TRUE(finished);
    if (at < 5) {
      EXPECT_EQ(finished, false);
    }
    size_t problemsAtStop = world.copy(world.problems).size();
    reading->stop();
    auto destroying = Clock::now();
    reading.reset();
    // Bounded generously: a loaded machine is slow, and a reading that
    // waited for its clips would take seconds.
    EXPECT_LT(Clock::now() - destroying, 1500ms);
    EXPECT_EQ(world.copy(world.problems).size(), problemsAtStop);
    EXPECT_TRUE(world.copy(world.problems).empty());
  }
}

}  // namespace
}  // namespace lumeda
