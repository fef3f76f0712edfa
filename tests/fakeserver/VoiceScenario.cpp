#include "VoiceScenario.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "EventScript.h"

namespace lumeda::fake {

namespace {

std::string frame(std::string_view event, const Json& data) {
  return EventScript::frame(event, data.dump());
}

void put16(std::string& out, int32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}
void put32(std::string& out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((value >> (8 * i)) & 0xff);
}

// A RIFF/WAVE file of 16-bit mono samples.
std::string wavOf(const std::string& samples, uint32_t rate) {
  std::string out = "RIFF";
  put32(out, static_cast<uint32_t>(36 + samples.size()));
  out += "WAVEfmt ";
  put32(out, 16);
  put16(out, 1);
  put16(out, 1);
  put32(out, rate);
  put32(out, rate * 2);
  put16(out, 2);
  put16(out, 16);
  out += "data";
  put32(out, static_cast<uint32_t>(samples.size()));
  return out + samples;
}

// The chime: 0.4 s of 880 Hz at 24 kHz mono, made into MP3 by lame; nothing
// when lame is not there.
std::optional<std::string> chime() {
  char folder[] = "/tmp/lumeda-chime-XXXXXX";
  if (!::mkdtemp(folder)) return std::nullopt;
  const std::filesystem::path dir = folder;
  std::string raw;
  for (int i = 0; i < 9600; ++i)
    put16(raw, static_cast<int32_t>(8000 * std::sin(2 * M_PI * 880 * i / 24000.0)));
  std::ofstream(dir / "chime.raw", std::ios::binary) << raw;
  const std::string command = "lame --quiet -r -s 24 -m m --bitwidth 16 --signed --little-endian "
                              "--resample 24 '" + (dir / "chime.raw").string() + "' '" +
                              (dir / "chime.mp3").string() + "' >/dev/null 2>&1";
  std::optional<std::string> mp3;
  if (std::system(command.c_str()) == 0) {
    std::ifstream in(dir / "chime.mp3", std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    if (!bytes.str().empty()) mp3 = bytes.str();
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return mp3;
}

}  // namespace

const std::vector<std::string>& VoiceScenario::heard() {
  static const std::vector<std::string> texts = {
      "Please list the files in this folder.", "Stop there, please.", "And the hidden ones?"};
  return texts;
}

const std::vector<std::string>& VoiceScenario::answer() {
  static const std::vector<std::string> pieces = {
      "Here are the files in this folder. ", "There are three of them.\n\n",
      "- a.txt holds the notes\n- b.txt is empty"};
  return pieces;
}

std::string VoiceScenario::speechWav(const std::string& text) {
  const int32_t amplitude = static_cast<int32_t>(std::min<size_t>(200 * text.size(), 30000));
  const size_t count = text.size() * MILLIS_PER_BYTE * (SPEECH_RATE / 1000);
  std::string samples;
  samples.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) put16(samples, (i / 24) % 2 == 0 ? amplitude : -amplitude);
  return wavOf(samples, SPEECH_RATE);
}

VoiceScenario::VoiceScenario(FakeServer& server, Flow flow)
    : server_(server),
      own_(std::make_unique<DemoScenario>(server)),
      demo_(*own_),
      media_(server),
      flow_(flow) {
  install();
  demo_.api().turn(answerScript());
}

VoiceScenario::VoiceScenario(DemoScenario& demo, FakeServer& server)
    : server_(server), demo_(demo), media_(server), flow_(Flow::Full) {
  install();
  const EventScript script = answerScript();
  for (const std::string& text : heard()) demo_.answerTo(text, script);
}

void VoiceScenario::install() {
  FakeServer& server = server_;
  const Flow flow = flow_;
  Json workspace = {{"id", "w1"},
                    {"transcriptionModelId", "whisper"},
                    {"speechModelId", "piper"},
                    {"voicePauseEndsTurnMs", 800},
                    {"voiceSpeechOverRoomPercent", nullptr},
                    {"voiceUnattendedMicrophoneMs", nullptr},
                    {"voiceBargeInMs", 600},
                    {"voiceBargeInWhileThinking", nullptr},
                    {"voiceSpeechChunking", "SENTENCE"}};
  if (flow == Flow::NoTranscription) workspace["transcriptionModelId"] = nullptr;
  if (flow == Flow::NoSpeech || flow == Flow::LongNoSpeech) workspace["speechModelId"] = nullptr;
  media_.voiceAnswer(Answer::data(Json{{"workspace", workspace}}));

  const char* keep = std::getenv("LUMEDA_FAKESERVER_WAVS");
  const std::string keepIn = keep ? keep : "";
  server.on("POST", "^/api/workspaces/w1/transcription$", [this, keepIn](const LoggedRequest& r) {
    auto part = MediaScenario::singlePart(r);
    if (!part || part->name != "audio" || part->filename != "speech.wav" ||
        part->contentType != "audio/wav")
      return Answer::json(Json{{"detail", "Send one WAV file as audio."}}, 400);
    size_t n = 0;
    std::chrono::milliseconds delay{0};
    std::optional<Answer> fixed;
    {
      std::lock_guard lock(mutex_);
      recordings_.push_back(part->content);
      n = recordings_.size();
      delay = transcriptionDelay_;
      fixed = transcriptionAnswer_;
    }
    if (!keepIn.empty())
      std::ofstream(std::filesystem::path(keepIn) / ("recording-" + std::to_string(n) + ".wav"),
                    std::ios::binary)
          << part->content;
    Answer answer = fixed ? *fixed : Answer::json(Json{{"text", heard()[std::min(n, heard().size()) - 1]}});
    answer.delay = delay;
    return answer;
  });
  server.on("POST", "^/api/workspaces/w1/speech$", [this](const LoggedRequest& r) {
    Json body = r.json();
    if (!body.is_object() || body.size() != 1 || !body.contains("text") || !body["text"].is_string())
      return Answer::json(Json{{"detail", "Say what to speak."}}, 400);
    const std::string text = body["text"].get<std::string>();
    {
      std::lock_guard lock(mutex_);
      spoken_.push_back(text);
    }
    if (flow_ == Flow::SpeechRefused) return Answer::json(Json{{"detail", REFUSED}}, 503);
    return Answer::text(speechWav(text), "audio/wav");
  });
  if (std::optional<std::string> mp3 = chime()) media_.download(CHIME, Answer::text(*mp3, "audio/mpeg"));
}

EventScript VoiceScenario::answerScript() const {
  const Flow flow = flow_;

  // The answer: every event a write of its own, a little apart, as a model
  // streams; the long one a sentence every 600 ms for about 6 s.
  EventScript script;
  std::vector<size_t> splits;
  auto add = [&](std::string_view event, const Json& data) {
    script.text += frame(event, data);
    splits.push_back(script.text.size());
  };
  add("session", {{"id", "s-voice"}});
  if (flow == Flow::Long || flow == Flow::LongNoSpeech) {
    add("chunk", {{"text", "Here is a long answer that takes its time. "}});
    for (int i = 1; i <= 10; ++i)
      add("chunk", {{"text", "Sentence " + std::to_string(i) + " of the long answer comes now. "}});
    script.pause = std::chrono::milliseconds(600);
  } else {
    const std::vector<std::string>& pieces = answer();
    add("chunk", {{"text", pieces[0]}});
    add("chunk", {{"text", pieces[1]}});
    add("said", {{"text", SAID}});
    add("play", {{"url", CHIME}, {"contentType", "audio/mpeg"}});
    add("chunk", {{"text", pieces[2]}});
    script.pause = std::chrono::milliseconds(60);
  }
  add("answered", Json::object());
  add("done", {{"inputTokens", 900}, {"outputTokens", 60}});
  // The session and the first sentence go out at once; nothing follows the end.
  splits.erase(splits.begin());
  splits.pop_back();
  script.splitAt(splits);
  return script;
}

VoiceScenario::~VoiceScenario() { server_.stop(); }

void VoiceScenario::transcriptionAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  transcriptionAnswer_ = std::move(answer);
}

std::vector<std::string> VoiceScenario::recordings() const {
  std::lock_guard lock(mutex_);
  return recordings_;
}

std::vector<std::string> VoiceScenario::spoken() const {
  std::lock_guard lock(mutex_);
  return spoken_;
}

void VoiceScenario::transcriptionDelay(std::chrono::milliseconds delay) {
  std::lock_guard lock(mutex_);
  transcriptionDelay_ = delay;
}

}  // namespace lumeda::fake
