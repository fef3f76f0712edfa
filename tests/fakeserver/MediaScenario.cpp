#include "MediaScenario.h"

namespace lumeda::fake {

namespace {

std::string bytesOf(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Cuts `prefix` off the front of `rest`; false when it is not there.
bool take(std::string_view& rest, std::string_view prefix) {
  if (rest.substr(0, prefix.size()) != prefix) return false;
  rest.remove_prefix(prefix.size());
  return true;
}

// The text up to `end`, which is cut off too; nothing when `end` is missing.
std::optional<std::string> until(std::string_view& rest, std::string_view end) {
  size_t at = rest.find(end);
  if (at == std::string_view::npos) return std::nullopt;
  std::string out(rest.substr(0, at));
  rest.remove_prefix(at + end.size());
  return out;
}

}  // namespace

std::string MediaScenario::png() {
  // Signature, IHDR length and type, width 2, height 3, then the rest of IHDR.
  return bytesOf({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D',
                  'R',  0,   0,   0,   2,    0,    0,    0,    3, 8, 6, 0,  0,   0});
}

std::string MediaScenario::gif() {
  return bytesOf({'G', 'I', 'F', '8', '9', 'a', 5, 0, 7, 0, 0, 0, 0});
}

std::string MediaScenario::wav() {
  return std::string("RIFF") + bytesOf({36, 0, 0, 0}) + "WAVEfmt " +
         bytesOf({16, 0, 0, 0, 1, 0, 1, 0, 0x80, 0x3E, 0, 0, 0, 0x7D, 0, 0, 2, 0, 16, 0}) + "data" +
         bytesOf({0, 0, 0, 0});
}

const std::string& MediaScenario::voiceDocument() {
  static const std::string doc =
      "query WorkspaceVoice($id: ID!) { workspace(id: $id) { id transcriptionModelId "
      "speechModelId voicePauseEndsTurnMs voiceSpeechOverRoomPercent voiceUnattendedMicrophoneMs "
      "voiceBargeInMs voiceBargeInWhileThinking voiceSpeechChunking } }";
  return doc;
}

const std::string& MediaScenario::shortVoiceDocument() {
  static const std::string doc =
      "query WorkspaceVoice($id: ID!) { workspace(id: $id) { id transcriptionModelId "
      "speechModelId } }";
  return doc;
}

std::optional<MediaScenario::Part> MediaScenario::singlePart(const LoggedRequest& request) {
  auto type = request.first("Content-Type");
  static constexpr std::string_view form = "multipart/form-data; boundary=";
  if (!type || type->rfind(form, 0) != 0) return std::nullopt;
  Part part;
  part.boundary = type->substr(form.size());
  std::string_view rest = request.body;
  if (!take(rest, "--" + part.boundary + "\r\n")) return std::nullopt;
  if (!take(rest, "Content-Disposition: form-data; name=\"")) return std::nullopt;
  auto name = until(rest, "\"; filename=\"");
  if (!name) return std::nullopt;
  auto filename = until(rest, "\"\r\nContent-Type: ");
  if (!filename) return std::nullopt;
  auto contentType = until(rest, "\r\n\r\n");
  if (!contentType) return std::nullopt;
  const std::string tail = "\r\n--" + part.boundary + "--\r\n";
  if (rest.size() < tail.size() || rest.substr(rest.size() - tail.size()) != tail)
    return std::nullopt;
  part.name = *name;
  part.filename = *filename;
  part.contentType = *contentType;
  part.content = std::string(rest.substr(0, rest.size() - tail.size()));
  return part;
}

MediaScenario::MediaScenario(FakeServer& server) {
  guard_.on(server, "POST", "^/api/workspaces/[^/]+/attachments$",
            [this](const LoggedRequest& r) { return upload(r, "files"); });
  guard_.on(server, "POST", "^/api/workspaces/[^/]+/transcription$", [this](const LoggedRequest& r) {
    {
      std::lock_guard lock(mutex_);
      if (transcription_) return *transcription_;
    }
    auto part = singlePart(r);
    if (!part || part->name != "audio" || part->filename != "speech.wav" ||
        part->contentType != "audio/wav") {
      std::lock_guard lock(mutex_);
      mismatches_.push_back("transcription: not one part audio/speech.wav/audio/wav");
      return Answer::json(Json{{"detail", "Send one WAV file as audio."}}, 400);
    }
    return Answer::json(Json{{"text", "hello there"}});
  });
  guard_.on(server, "POST", "^/api/workspaces/[^/]+/speech$", [this](const LoggedRequest& r) {
    {
      std::lock_guard lock(mutex_);
      if (speech_) return *speech_;
    }
    Json body = r.json();
    if (!body.is_object() || body.size() != 1 || !body.contains("text") ||
        !body["text"].is_string()) {
      std::lock_guard lock(mutex_);
      mismatches_.push_back("speech: body is not {\"text\": ...}: " + r.body);
      return Answer::json(Json{{"detail", "Say what to speak."}}, 400);
    }
    return Answer::text(std::string("ID3\x03\x00", 5) + "fake-mp3", "audio/mpeg");
  });
  auto downloads = [this](const LoggedRequest& r) {
    std::lock_guard lock(mutex_);
    auto it = downloads_.find(r.path);
    if (it != downloads_.end()) return it->second;
    if (r.path.rfind("/api/sounds/", 0) == 0) return Answer::text(wav(), "audio/wav");
    return Answer::json(Json{{"detail", "No such file."}}, 404);
  };
  guard_.on(server, "GET", "^/api/attachments/[^/]+$", downloads);
  guard_.on(server, "GET", "^/api/sounds/.+$", downloads);

  guard_.on(server.other(), "GET", "^/.*$", [this](const LoggedRequest& r) {
    std::lock_guard lock(mutex_);
    auto it = elsewhere_.find(r.path);
    if (it != elsewhere_.end()) return it->second;
    if (r.path.rfind("/pictures/", 0) == 0) return Answer::text(gif(), "image/gif");
    return Answer::text("Not here.", "text/plain", 404);
  });

  guard_.graphql(server, "WorkspaceVoice", [this](const GraphqlCall& call) {
    std::lock_guard lock(mutex_);
    const bool full = call.document == voiceDocument();
    if (!full && call.document != shortVoiceDocument()) {
      mismatches_.push_back("WorkspaceVoice: sent \"" + call.document + "\"");
      return Answer::error("Unexpected document for WorkspaceVoice");
    }
    if (full && !voiceFieldsKnown_) return Answer::error(VOICE_FIELDS_UNKNOWN, "ValidationError");
    if (voice_) return *voice_;
    const bool known = call.variables.value("id", "") == "w1";
    if (!known) return Answer::data(Json{{"workspace", nullptr}});
    Json w = {{"id", "w1"}, {"transcriptionModelId", "whisper"}, {"speechModelId", "piper"}};
    if (full) {
      w["voicePauseEndsTurnMs"] = 1800;
      w["voiceSpeechOverRoomPercent"] = 300;
      w["voiceUnattendedMicrophoneMs"] = 120000;
      w["voiceBargeInMs"] = 700;
      w["voiceBargeInWhileThinking"] = true;
      w["voiceSpeechChunking"] = "PARAGRAPH";
    }
    return Answer::data(Json{{"workspace", w}});
  });
}

Answer MediaScenario::upload(const LoggedRequest& request, const std::string& expectedField) {
  std::lock_guard lock(mutex_);
  if (attachments_) return *attachments_;
  auto part = singlePart(request);
  if (!part || part->name != expectedField) {
    mismatches_.push_back("upload: not one part named " + expectedField);
    return Answer::json(Json{{"detail", "Send the file as " + expectedField + "."}}, 400);
  }
  const int id = 41 + ++uploads_;
  downloads_["/api/attachments/" + std::to_string(id)] =
      Answer::text(part->content, part->contentType);
  Json kept = {{"id", id},
               {"filename", part->filename},
               {"contentType", part->contentType},
               {"sizeBytes", part->content.size()}};
  return Answer::json(Json{{"attachments", Json::array({kept})}});
}

void MediaScenario::attachments(Answer answer) {
  std::lock_guard lock(mutex_);
  attachments_ = std::move(answer);
}

void MediaScenario::speech(Answer answer) {
  std::lock_guard lock(mutex_);
  speech_ = std::move(answer);
}

void MediaScenario::transcription(Answer answer) {
  std::lock_guard lock(mutex_);
  transcription_ = std::move(answer);
}

void MediaScenario::download(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  downloads_[path] = std::move(answer);
}

void MediaScenario::elsewhere(const std::string& path, Answer answer) {
  std::lock_guard lock(mutex_);
  elsewhere_[path] = std::move(answer);
}

void MediaScenario::voiceFieldsKnown(bool on) {
  std::lock_guard lock(mutex_);
  voiceFieldsKnown_ = on;
}

void MediaScenario::voiceAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  voice_ = std::move(answer);
}

std::vector<std::string> MediaScenario::mismatches() const {
  std::lock_guard lock(mutex_);
  return mismatches_;
}

}  // namespace lumeda::fake
