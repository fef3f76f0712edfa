// Files, pictures, sound and voice against the fake server: uploads and what
// their answers hold, pictures from the server (with the sign-in) and from
// another site (without it, size-capped, no redirects), sounds only from the
// server, speech, the transcription's multipart part, and the voice settings
// of servers old and new.

#include <gtest/gtest.h>

#include "base/LumedaException.h"
#include "client/Api.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/MediaScenario.h"
#include "support/TestSupport.h"

namespace lumeda {
namespace {

using fake::Answer;
using fake::FakeServer;
using fake::LoggedRequest;
using fake::MediaScenario;
using FJson = fake::Json;

class MediaIt : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(media.mismatches(), std::vector<std::string>{}); }

  std::string pathOf(const char* name, const std::string& content) {
    auto p = dir / name;
    test::writeFile(p, content);
    return p.string();
  }

  FakeServer server;
  MediaScenario media{server};
  FakeServer& other = server.other();
  LumedaClient client{server.url(), "t0k", {{"SESSION", "s3cret"}}};
  Api api{client};
  test::TempDir dir;
};

using test::expectMalformed;

template <class F>
void expectRefusal(F&& f, const std::string& message, int status) {
  try {
    f();
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), message);
    EXPECT_EQ(e.status(), status);
    EXPECT_EQ(e.code(), std::nullopt);
  }
}

void expectSignedIn(const LoggedRequest& r) {
  EXPECT_EQ(r.header("Authorization"), std::vector<std::string>{"Bearer t0k"});
  EXPECT_EQ(r.header("Cookie"), std::vector<std::string>{"SESSION=s3cret"});
}

TEST_F(MediaIt, UploadsSendOnePartAndReadTheFirstAttachment) {
  std::string notes = pathOf("notes.txt", "line one\nline two\n");
  EXPECT_EQ(api.upload("w1", notes), Attachment(42, "notes.txt", "text/plain", 18));
  auto req = server.last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->path, "/api/workspaces/w1/attachments");
  EXPECT_EQ(req->first("Origin"), server.url());
  expectSignedIn(*req);
  auto part = MediaScenario::singlePart(*req);
  ASSERT_TRUE(part);
  EXPECT_EQ(part->name, "files");
  EXPECT_EQ(part->filename, "notes.txt");
  EXPECT_EQ(part->contentType, "text/plain");
  EXPECT_EQ(part->content, "line one\nline two\n");

  const std::string png = MediaScenario::png();
  EXPECT_EQ(api.uploadPicture("w1", "pasted-image-1.png", "image/png", png),
            Attachment(43, "pasted-image-1.png", "image/png", static_cast<int64_t>(png.size())));
  part = MediaScenario::singlePart(*server.last());
  ASSERT_TRUE(part);
  EXPECT_EQ(part->name, "files");
  EXPECT_EQ(part->filename, "pasted-image-1.png");
  EXPECT_EQ(part->contentType, "image/png");
  EXPECT_EQ(part->content, png);

  // What was kept comes back as a picture.
  Picture kept = api.picture("/api/attachments/43");
  EXPECT_EQ(kept.bytes(), png);
  EXPECT_EQ(kept.size(), (Pictures::Size{2, 3}));
}

TEST_F(MediaIt, UploadAnswers) {
  std::string file = pathOf("x.txt", "12345");
  const std::string bytes = "abcdefg";
  struct Row {
    const char* name;
    Answer answer;
    std::optional<Attachment> file;     // what upload gives
    std::optional<Attachment> picture;  // what uploadPicture gives
    std::string message;                // else the sentence (empty: a general error)
    int status = 0;
  };
  const Row rows[] = {
      {"empty list", Answer::json(FJson{{"attachments", FJson::array()}}), std::nullopt,
       std::nullopt, "The server kept nothing of ", 0},
      {"no list", Answer::json(FJson::object()), std::nullopt, std::nullopt,
       "The server kept nothing of ", 0},
      {"null list", Answer::json(FJson{{"attachments", nullptr}}), std::nullopt, std::nullopt,
       "The server kept nothing of ", 0},
      {"not a list", Answer::json(FJson{{"attachments", {{"id", 1}}}}), std::nullopt, std::nullopt,
       "The server kept nothing of ", 0},
      {"id as text, no name or size",
       Answer::json(FJson{{"attachments", FJson::array({{{"id", "42"}}})}}),
       Attachment(42, "x.txt", std::nullopt, 0), Attachment(42, "shot.png", std::nullopt, 7), "",
       0},
      {"first of two",
       Answer::json(FJson{
           {"attachments", FJson::array({{{"id", 5}, {"filename", "kept.txt"}}, {{"id", 6}}})}}),
       Attachment(5, "kept.txt", std::nullopt, 0), Attachment(5, "kept.txt", std::nullopt, 7), "",
       0},
      {"id of letters", Answer::json(FJson{{"attachments", FJson::array({{{"id", "abc"}}})}}),
       std::nullopt, std::nullopt, "", 0},
      {"not JSON", Answer::text("<html>ok</html>", "text/html"), std::nullopt, std::nullopt, "", 0},
      {"refused with a detail", Answer::json(FJson{{"detail", "The file is too large."}}, 413),
       std::nullopt, std::nullopt, "The file is too large.", 413},
      {"refused without one", Answer::text("oops", "text/plain", 500), std::nullopt, std::nullopt,
       "The server answered 500.", 500},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    media.attachments(r.answer);
    auto runFile = [&] { return api.upload("w1", file); };
    auto runPicture = [&] { return api.uploadPicture("w1", "shot.png", "image/png", bytes); };
    if (r.file) {
      EXPECT_EQ(runFile(), *r.file);
      EXPECT_EQ(runPicture(), *r.picture);
    } else if (r.message.empty()) {
      expectMalformed(runFile);
      expectMalformed(runPicture);
    } else if (r.message == "The server kept nothing of ") {
      expectRefusal(runFile, r.message + "x.txt.", 0);
      expectRefusal(runPicture, r.message + "shot.png.", 0);
    } else {
      expectRefusal(runFile, r.message, r.status);
      expectRefusal(runPicture, r.message, r.status);
    }
  }
}

TEST_F(MediaIt, AMissingFileFailsBeforeAnythingIsSent) {
  EXPECT_THROW(api.upload("w1", (dir / "gone.txt").string()), std::filesystem::filesystem_error);
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MediaIt, PicturesOnTheServerAreFetchedWithTheSignIn) {
  media.download("/api/attachments/7",
                 Answer::text(MediaScenario::png(), "application/octet-stream"));
  for (const std::string& address :
       {std::string("/api/attachments/7"), std::string("api/attachments/7"),
        server.url() + "/api/attachments/7"}) {
    SCOPED_TRACE(address);
    server.clearLog();
    Picture picture = api.picture(address);
    EXPECT_EQ(picture.type(), "image/png");
    auto req = server.last();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "GET");
    EXPECT_EQ(req->path, "/api/attachments/7");
    expectSignedIn(*req);
    EXPECT_EQ(req->header("Accept"),
              (std::vector<std::string>{"application/json, text/event-stream",
                                        "audio/*, application/json"}));
  }
  EXPECT_TRUE(other.requests().empty());
}

TEST_F(MediaIt, PicturesOnAnotherSiteGoWithoutTheSignIn) {
  media.elsewhere("/pictures/cat.gif", [] {
    Answer a = Answer::text(MediaScenario::gif(), "image/gif");
    a.setCookies = {"tracker=1; Path=/"};
    return a;
  }());
  Picture cat = api.picture(other.url() + "/pictures/cat.gif?size=small&x=a%20b#top");
  EXPECT_EQ(cat.type(), "image/gif");
  EXPECT_EQ(cat.size(), (Pictures::Size{5, 7}));

  auto req = other.last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "GET");
  EXPECT_EQ(req->path, "/pictures/cat.gif");
  EXPECT_EQ(req->query, "size=small&x=a%20b");
  EXPECT_EQ(req->target, "/pictures/cat.gif?size=small&x=a%20b");
  EXPECT_TRUE(req->header("Authorization").empty());
  EXPECT_TRUE(req->header("Cookie").empty());
  EXPECT_EQ(req->first("X-Lumeda-Shell"), LumedaClient::INSTANCE());
  EXPECT_TRUE(server.requests().empty());
  // The other site's cookie stays with the short-lived client.
  EXPECT_EQ(client.cookies(), (LumedaClient::Cookies{{"SESSION", "s3cret"}}));

  // The path keeps its escapes as written: an escaped "/" stays one segment.
  api.picture(other.url() + "/pictures/a%2Fb%20c.gif");
  EXPECT_EQ(other.last()->target, "/pictures/a%2Fb%20c.gif");

  // An address without a path asks for "/".
  media.elsewhere("/", Answer::text(MediaScenario::png(), "image/png"));
  EXPECT_EQ(api.picture(other.url()).type(), "image/png");
  EXPECT_EQ(other.last()->path, "/");
  EXPECT_TRUE(other.last()->header("Authorization").empty());
}

TEST_F(MediaIt, UserInformationInAnotherSitesAddressSendsNoAuthorization) {
  // The address keeps its user information as written, but the request
  // carries no Authorization header of any kind.
  std::string address = other.url();
  address.insert(address.find("://") + 3, "someone:pw@");
  Picture cat = api.picture(address + "/pictures/cat.gif");
  EXPECT_EQ(cat.type(), "image/gif");
  auto req = other.last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->path, "/pictures/cat.gif");
  EXPECT_TRUE(req->header("Authorization").empty());
  EXPECT_TRUE(req->header("Cookie").empty());
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MediaIt, ARedirectFromAnotherSiteIsRefused) {
  Answer moved = Answer::empty(302);
  moved.headers = {{"Location", server.url() + "/api/attachments/1"}};
  media.elsewhere("/moved.png", moved);
  expectRefusal([&] { api.picture(other.url() + "/moved.png"); }, "The server answered 302.", 302);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_EQ(other.requests().size(), 1u);
}

TEST_F(MediaIt, APictureAddressOnAnotherSiteThatIsNoUriIsAGeneralError) {
  for (const std::string& address :
       {std::string("http://bad host/x.png"), std::string("https:///x.png"),
        std::string("http://h/x%zz.png"), std::string("http://h/<x>.png")}) {
    SCOPED_TRACE(address);
    expectMalformed([&] { api.picture(address); });
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(MediaIt, APictureFromAnotherSiteIsReadOnlyUpToTheCap) {
  std::string huge = MediaScenario::png();
  huge.resize(Api::OTHER_SITE_PICTURE_LIMIT + 1, 'x');
  media.elsewhere("/huge.png", Answer::text(std::move(huge), "image/png"));
  expectRefusal([&] { api.picture(other.url() + "/huge.png"); },
                "That picture is larger than 64 MiB, which the Shell does not fetch.", 0);

  // The limit itself is inclusive.
  media.elsewhere("/ten", Answer::text("0123456789", "text/plain"));
  LumedaClient plain(other.url());
  EXPECT_EQ(plain.bytes("/ten", std::nullopt, LumedaClient::BYTES_TIMEOUT, 10).bytes, "0123456789");
  EXPECT_THROW(plain.bytes("/ten", std::nullopt, LumedaClient::BYTES_TIMEOUT, 9), BodyTooLarge);
}

TEST_F(MediaIt, APictureIsTypedByItsBytesFirstThenByAnImageType) {
  const std::string jpeg = std::string("\xFF\xD8\xFF\xE0", 4);
  struct Row {
    const char* name;
    Answer answer;
    std::string type;     // the picture's type
    std::string message;  // else the refusal
    int status = 0;
  };
  const Row rows[] = {
      {"png said to be text", Answer::text(MediaScenario::png(), "text/plain"), "image/png", "", 0},
      {"jpeg said to be png", Answer::text(jpeg, "image/png"), "image/jpeg", "", 0},
      {"svg by its type", Answer::text("<svg/>", "image/svg+xml; charset=utf-8"), "image/svg+xml",
       "", 0},
      {"upper-case type does not count", Answer::text("<svg/>", "IMAGE/PNG"), "",
       "That is not a picture (IMAGE/PNG).", 0},
      {"not an image type", Answer::text("<p>", "text/html; charset=utf-8"), "",
       "That is not a picture (text/html; charset=utf-8).", 0},
      {"no type", Answer::empty(200), "", "That is not a picture (no type given).", 0},
      {"missing", Answer::empty(404), "", "The server has no such address (404).", 404},
      {"refused with a detail", Answer::json(FJson{{"detail", "Busy."}}, 503), "", "Busy.", 503},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    media.download("/api/attachments/9", r.answer);
    if (!r.type.empty()) {
      EXPECT_EQ(api.picture("/api/attachments/9").type(), r.type);
    } else {
      expectRefusal([&] { api.picture("/api/attachments/9"); }, r.message, r.status);
    }
  }
}

TEST_F(MediaIt, SoundsComeOnlyFromTheServer) {
  const Api::Audio wav{MediaScenario::wav(), "audio/wav"};
  for (const std::string& address :
       {std::string("/api/sounds/hi.wav"), std::string("api/sounds/hi.wav"),
        server.url() + "/api/sounds/hi.wav"}) {
    SCOPED_TRACE(address);
    server.clearLog();
    EXPECT_EQ(api.sound(address), wav);
    auto req = server.last();
    ASSERT_TRUE(req);
    EXPECT_EQ(req->method, "GET");
    EXPECT_EQ(req->path, "/api/sounds/hi.wav");
    expectSignedIn(*req);
  }

  server.clearLog();
  for (const std::string& address :
       {other.url() + "/x.wav", std::string("https://sounds.example/x.mp3")}) {
    SCOPED_TRACE(address);
    expectRefusal([&] { api.sound(address); },
                  "That sound is on another site, which the Shell does not fetch.", 0);
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(other.requests().empty());

  media.download("/api/sounds/none", Answer::empty(200));
  EXPECT_EQ(api.sound("/api/sounds/none"), (Api::Audio{"", std::nullopt}));
  media.download("/api/sounds/gone", Answer::empty(404));
  expectRefusal([&] { api.sound("/api/sounds/gone"); }, "The server has no such address (404).",
                404);
}

TEST_F(MediaIt, SpeakPostsTheTextAndReturnsTheAudio) {
  Api::Audio audio = api.speak("w1", "Hello \"there\".");
  EXPECT_EQ(audio.bytes, std::string("ID3\x03\x00", 5) + "fake-mp3");
  EXPECT_EQ(audio.contentType, "audio/mpeg");
  auto req = server.last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->path, "/api/workspaces/w1/speech");
  EXPECT_EQ(req->body, R"({"text":"Hello \"there\"."})");
  EXPECT_EQ(req->first("Content-Type"), "application/json");
  EXPECT_EQ(req->first("Origin"), server.url());
  expectSignedIn(*req);

  // Text that is not valid UTF-8 still goes out, its bad byte as U+FFFD.
  api.speak("w1", "caf\xC3");
  EXPECT_EQ(server.last()->body, "{\"text\":\"caf\xEF\xBF\xBD\"}");

  media.speech(Answer::json(FJson{{"detail", "No speech model."}}, 409));
  expectRefusal([&] { api.speak("w1", "x"); }, "No speech model.", 409);
}

TEST_F(MediaIt, SoundAndSpeechAreReadOnlyUpTo128MiB) {
  // 129 MiB: more than ten minutes of 48 kHz stereo WAV, which is where a
  // clip stops being something to play.
  std::string huge = MediaScenario::wav();
  huge.resize(size_t{129} << 20, '\0');
  media.download("/api/sounds/huge.wav", Answer::text(huge, "audio/wav"));
  EXPECT_THROW(api.sound("/api/sounds/huge.wav"), BodyTooLarge);
  media.speech(Answer::text(std::move(huge), "audio/wav"));
  EXPECT_THROW(api.speak("w1", "a long text"), BodyTooLarge);

  // Under the limit a large clip comes whole.
  std::string large = MediaScenario::wav();
  large.resize(size_t{3} << 20, '\0');
  media.download("/api/sounds/large.wav", Answer::text(large, "audio/wav"));
  EXPECT_EQ(api.sound("/api/sounds/large.wav").bytes.size(), large.size());
}

TEST_F(MediaIt, TranscriptionSendsTheRecordingAsOneExactPart) {
  const std::string wav = MediaScenario::wav();
  EXPECT_EQ(api.transcribe("w1", wav), "hello there");
  auto req = server.last();
  ASSERT_TRUE(req);
  EXPECT_EQ(req->method, "POST");
  EXPECT_EQ(req->path, "/api/workspaces/w1/transcription");
  const std::string type = req->first("Content-Type").value_or("");
  const std::string prefix = "multipart/form-data; boundary=";
  ASSERT_EQ(type.rfind(prefix, 0), 0u);
  const std::string boundary = type.substr(prefix.size());
  EXPECT_EQ(req->body, "--" + boundary +
                           "\r\nContent-Disposition: form-data; name=\"audio\"; "
                           "filename=\"speech.wav\"\r\nContent-Type: audio/wav\r\n\r\n" +
                           wav + "\r\n--" + boundary + "--\r\n");

  media.transcription(Answer::json(FJson::object()));
  EXPECT_EQ(api.transcribe("w1", wav), "");
  media.transcription(Answer::json(FJson{{"text", nullptr}}));
  EXPECT_EQ(api.transcribe("w1", wav), "");
  // The text reader gives a value of another kind as its JSON text.
  media.transcription(Answer::json(FJson{{"text", 42}}));
  EXPECT_EQ(api.transcribe("w1", wav), "42");
  media.transcription(Answer::text("heard you", "text/plain"));
  expectMalformed([&] { api.transcribe("w1", wav); });
  media.transcription(Answer::json(FJson::object(), 401));
  expectRefusal([&] { api.transcribe("w1", wav); },
                "Not signed in, or the sign-in has expired. Run: lumeda login", 401);
}

TEST_F(MediaIt, VoiceSettingsFallBackToTheShortQuery) {
  auto documents = [&] {
    std::vector<std::string> out;
    for (const auto& r : server.requests("POST", "/graphql"))
      out.push_back(r.json()["query"].get<std::string>());
    server.clearLog();
    return out;
  };
  EXPECT_EQ(api.voiceSettings("w1"),
            VoiceSettings("whisper", "piper", 1800, 300, 120000, 700, true, "PARAGRAPH"));
  EXPECT_EQ(documents(), std::vector<std::string>{MediaScenario::voiceDocument()});

  media.voiceFieldsKnown(false);
  VoiceSettings old = api.voiceSettings("w1");
  EXPECT_EQ(old, VoiceSettings("whisper", "piper", std::nullopt, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt, "SENTENCE"));
  EXPECT_EQ(old.pauseMs(), 2500);
  for (const auto& r : server.requests()) EXPECT_EQ(r.json()["variables"].dump(), R"({"id":"w1"})");
  EXPECT_EQ(documents(), (std::vector<std::string>{MediaScenario::voiceDocument(),
                                                   MediaScenario::shortVoiceDocument()}));

  // The short query's own failure reaches the caller.
  media.voiceAnswer(Answer::error("Denied."));
  expectRefusal([&] { api.voiceSettings("w1"); }, "Denied.", 200);
  EXPECT_EQ(documents().size(), 2u);

  // A refusal naming VOICE in capitals also falls back; one that does not goes to the caller.
  media.voiceFieldsKnown(true);
  media.voiceAnswer(Answer::error("Field 'VOICEBARGEINMS' is unknown"));
  EXPECT_THROW(api.voiceSettings("w1"), LumedaException);
  EXPECT_EQ(documents().size(), 2u);
  media.voiceAnswer(Answer::error("Workspace is locked.", "LOCKED"));
  try {
    api.voiceSettings("w1");
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "Workspace is locked.");
    EXPECT_EQ(e.code(), std::optional<std::string>("LOCKED"));
  }
  EXPECT_EQ(documents().size(), 1u);

  media.voiceAnswer(Answer::data(FJson{{"workspace", nullptr}}));
  expectRefusal([&] { api.voiceSettings("w1"); }, "This workspace could not be read.", 0);
  media.voiceAnswer(Answer::data(FJson::object()));
  expectRefusal([&] { api.voiceSettings("w1"); }, "This workspace could not be read.", 0);
}

}  // namespace
}  // namespace lumeda
