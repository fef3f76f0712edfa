#pragma once
// Files, pictures, sound and voice as the fake server speaks them: workspace
// attachments (multipart uploads, one part "files"), speech, transcription
// (one part "audio"), attachment and sound downloads, a workspace's voice
// settings over GraphQL, and pictures on a second listener that stands in
// for another site. What the server expects is written here, not taken from
// the client: an upload whose body is not the one single part the server
// reads is refused and recorded in `mismatches`.

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeServer.h"

namespace lumeda::fake {

class MediaScenario {
 public:
  // One multipart part as the server read it.
  struct Part {
    std::string boundary;
    std::string name;
    std::string filename;
    std::string contentType;
    std::string content;
  };

  // A 2 x 3 PNG header, a 5 x 7 GIF header and a short WAV, as sent.
  static std::string png();
  static std::string gif();
  static std::string wav();

  // The message of a server that does not know the voice settings.
  static constexpr const char* VOICE_FIELDS_UNKNOWN =
      "Validation error (FieldUndefined@[workspace/voiceBargeInMs]) : Field 'voiceBargeInMs' in "
      "type 'Workspace' is undefined";

  explicit MediaScenario(FakeServer& server);
  MediaScenario(const MediaScenario&) = delete;
  MediaScenario& operator=(const MediaScenario&) = delete;

  // The single part of a multipart body exactly as the client must frame
  // it; nothing when the body is framed in any other way.
  static std::optional<Part> singlePart(const LoggedRequest& request);

  // Replace what an upload, the speech or the transcription answers. The
  // default upload answer keeps the file and lists it with the id 42 (41 + n
  // for the n-th upload); the kept file is then served at
  // /api/attachments/<id>.
  void attachments(Answer answer);
  void speech(Answer answer);
  void transcription(Answer answer);
  // Serve `answer` for GET `path` on the server (an attachment download such
  // as "/api/attachments/7", or a sound under "/api/sounds/").
  void download(const std::string& path, Answer answer);
  // Serve `answer` for GET `path` on the second listener (another site).
  void elsewhere(const std::string& path, Answer answer);

  // The voice settings: by default workspace "w1" has all of them; other
  // ids read as null. A server without the voice fields refuses the full
  // document with VOICE_FIELDS_UNKNOWN.
  void voiceFieldsKnown(bool on);
  void voiceAnswer(Answer answer);

  // The WorkspaceVoice documents the server expects.
  static const std::string& voiceDocument();
  static const std::string& shortVoiceDocument();

  std::vector<std::string> mismatches() const;

 private:
  Answer upload(const LoggedRequest& request, const std::string& expectedField);

  mutable std::mutex mutex_;
  std::optional<Answer> attachments_;
  std::optional<Answer> speech_;
  std::optional<Answer> transcription_;
  std::optional<Answer> voice_;
  std::map<std::string, Answer> downloads_;
  std::map<std::string, Answer> elsewhere_;
  bool voiceFieldsKnown_ = true;
  int uploads_ = 0;
  std::vector<std::string> mismatches_;
  // Last, so that it goes first.
  HandlerGuard guard_;
};

}  // namespace lumeda::fake
