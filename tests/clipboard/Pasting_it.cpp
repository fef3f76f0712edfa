// Pasting from the clipboard into the line, the bindings that fit chips
// into editing, /paste, and copying shown pictures, against the fake server
// with a clipboard and a line reader of the test's own.

#include "clipboard/Pasting.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "clipboard/ClipboardStubs.h"
#include "clipboard/ShownPictures.h"
#include "fakeserver/FakeServer.h"
#include "fakeserver/MediaScenario.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;
using fake::Answer;
using fake::FakeServer;
using fake::MediaScenario;

class FakeClipboard : public Clipboard {
 public:
  const std::string& name() const override { return name_; }
  Clipped read() override {
    ++reads;
    if (failure) throw LumedaException(*failure);
    return holds;
  }
  void write(const Picture& picture) override { written.push_back(picture); }
  std::string name_ = "xclip";
  Clipped holds;
  std::optional<std::string> failure;
  int reads = 0;
  std::vector<Picture> written;
};

// A line reader's buffer and widget table.
class FakeReader : public PictureReader {
 public:
  std::string line;
  size_t at = 0;
  std::map<std::string, Widget> widgets;
  std::map<std::string, std::string> bindings;
  bool main = true;

  std::string text() const override { return line; }
  size_t cursor() const override { return at; }
  void setCursor(size_t c) override { at = c; }
  void insert(std::string_view t) override {
    line.insert(at, t);
    at += t.size();
  }
  void deleteBefore(size_t n) override {
    line.erase(at - n, n);
    at -= n;
  }
  bool hasKeymap(std::string_view name) const override { return main && name == "main"; }
  std::optional<Widget> widget(std::string_view name) const override {
    auto it = widgets.find(std::string(name));
    if (it == widgets.end()) return std::nullopt;
    return it->second;
  }
  void addWidget(const std::string& name, Widget w) override { widgets[name] = std::move(w); }
  void bind(std::string_view keymap, std::string_view keys, const std::string& w) override {
    bindings[std::string(keymap) + ":" + std::string(keys)] = w;
  }
  bool press(const std::string& keys) { return widgets.at(bindings.at("main:" + keys))(); }
};

const std::time_t WHEN = 1765960496;  // 2025-12-17 08:34:56 UTC

struct PastingIt : test::SessionFixture {
  FakeServer server;
  MediaScenario media{server};
  std::shared_ptr<FakeClipboard> fakeClipboard = std::make_shared<FakeClipboard>();
  std::shared_ptr<SessionClipboard> clipboard;
  std::unique_ptr<Attachments> attachments;
  std::unique_ptr<Pasting> pasting;
  std::vector<std::string> sent;
  FakeReader reader;
  std::unique_ptr<test::EnvGuard> tz;
  bool hasClipboard = true;

  void SetUp() override {
    tz = std::make_unique<test::EnvGuard>("TZ", "UTC");
    ::tzset();
    make(Config{}, server.url());
    conversation();
    clipboard = std::make_shared<SessionClipboard>([this] {
      return hasClipboard ? ClipboardChoice(std::shared_ptr<Clipboard>(fakeClipboard))
                          : ClipboardChoice(LumedaException("No clipboard: xclip is not installed (xsel moves only text)."));
    });
    attachments = std::make_unique<Attachments>(*session);
    pasting = std::make_unique<Pasting>(*session, *attachments, clipboard,
                                        [this](const std::string& m) { sent.push_back(m); },
                                        [] { return WHEN; });
    terminal->take();
  }
  void TearDown() override {
    pasting.reset();
    attachments.reset();
    EXPECT_EQ(media.mismatches(), std::vector<std::string>{});
  }
  std::vector<MediaScenario::Part> uploads() {
    std::vector<MediaScenario::Part> out;
    for (const auto& r : server.requests())
      if (r.path == "/api/workspaces/w1/attachments")
        if (auto part = MediaScenario::singlePart(r)) out.push_back(*part);
    return out;
  }
  fs::path file(const std::string& name, const std::string& bytes) {
    test::writeFile(dir / name, bytes);
    return dir / name;
  }
};

TEST(PasteKeyTest, Table) {
  EXPECT_EQ(Pasting::pasteKey({}, "Linux"), "Ctrl+V");
  EXPECT_EQ(Pasting::pasteKey({{"WT_SESSION", "abc"}}, "Linux"), "Alt+V");
  EXPECT_EQ(Pasting::pasteKey({{"WT_SESSION", " "}}, "Linux"), "Ctrl+V");
  EXPECT_EQ(Pasting::pasteKey({}, "Windows 10"), "Alt+V");
  EXPECT_EQ(Pasting::pasteKey({{"WSL_DISTRO_NAME", "Debian"}}, "Linux"), "Alt+V");
  EXPECT_EQ(Pasting::pasteKey({}, "Mac OS X"), "Ctrl+V");
}

TEST_F(PastingIt, PictureNamesAndTheSessionsHint) {
  EXPECT_EQ(Pasting::pictureName("image/png", WHEN), "pasted-image-20251217-083456.png");
  EXPECT_EQ(Pasting::pictureName("image/jpeg", WHEN), "pasted-image-20251217-083456.jpg");
  EXPECT_EQ(session->pasteKey(), Pasting::pasteKey());
}

TEST_F(PastingIt, APictureBecomesAChipWithABlankOnlyWhereNeeded) {
  const std::string png = MediaScenario::png();
  fakeClipboard->holds = Clipped::Image{Picture(png, "image/png")};
  reader.line = "look";
  reader.at = 4;
  pasting->pasteClipboard(reader);
  EXPECT_EQ(reader.line, "look [image 1: pasted-image-20251217-083456.png · " +
                             Interactive::size(static_cast<int64_t>(png.size())) + "] ");
  ASSERT_EQ(uploads().size(), 1u);
  EXPECT_EQ(uploads()[0].contentType, "image/png");
  EXPECT_EQ(uploads()[0].filename, "pasted-image-20251217-083456.png");
  EXPECT_TRUE(uploads()[0].content == png);
  EXPECT_EQ(session->attachments().size(), 1u);
  // After a blank, or at the start: no blank of its own.
  pasting->pasteClipboard(reader);
  EXPECT_NE(reader.line.find("] [image 2:"), std::string::npos);
  FakeReader empty;
  pasting->pasteClipboard(empty);
  EXPECT_TRUE(empty.line.starts_with("[image 3:"));
  EXPECT_EQ(attachments->take(reader.line), "look");
}

TEST_F(PastingIt, FilesTextAndNothing) {
  fs::create_directories(dir / "p");
  auto a = file("p/a.png", MediaScenario::png());
  auto b = file("p/b.gif", MediaScenario::gif());
  auto pdf = file("p/c d.pdf", "%PDF");
  // Named as a picture, so taken for one; its type then comes by its name.
  auto named = file("p/notes.png", "just text");
  // Named as pictures and not to be read: said so, never written as text.
  auto missing = dir / "p" / "missing.png";
  ASSERT_EQ(::mkfifo((dir / "p" / "pipe.jpg").c_str(), 0600), 0);
  // GIF bytes under a PNG name go as a GIF.
  auto gifNamedPng = file("p/g.png", MediaScenario::gif());
  fakeClipboard->holds = Clipped::Files{{a.string(), pdf.string(), b.string(), named.string(),
                                         missing.string(), (dir / "p" / "pipe.jpg").string(),
                                         gifNamedPng.string()}};
  pasting->pasteClipboard(reader);
  EXPECT_EQ(reader.line, "[image 1: " + a.string() + " · " + Interactive::size(29) + "] [image 2: " +
                             b.string() + " · " + Interactive::size(13) + "] [image 3: " +
                             named.string() + " · " + Interactive::size(9) + "] [image 4: " +
                             gifNamedPng.string() + " · " + Interactive::size(13) + "] \"" +
                             pdf.string() + "\"");
  EXPECT_EQ(terminal->take(),
            "missing.png could not be read: no such file or directory.\n"
            "pipe.jpg could not be read: it is not a regular file.\n");
  ASSERT_EQ(uploads().size(), 4u);
  EXPECT_EQ(uploads()[0].filename, "a.png");
  EXPECT_EQ(uploads()[1].contentType, "image/gif");
  EXPECT_EQ(uploads()[2].filename, "notes.png");
  EXPECT_EQ(uploads()[2].contentType, "image/png");
  EXPECT_EQ(uploads()[3].filename, "g.png");
  EXPECT_EQ(uploads()[3].contentType, "image/gif");

  FakeReader text;
  fakeClipboard->holds = Clipped::Text{"one\r\ntwo\rthree\n"};
  pasting->pasteClipboard(text);
  EXPECT_EQ(text.line, "one\ntwo\rthree\n");

  terminal->take();
  fakeClipboard->holds = Clipped::Empty{};
  EXPECT_TRUE(pasting->pasteClipboard(text));
  EXPECT_EQ(terminal->take(), "The clipboard holds nothing to paste.\n");
}

TEST_F(PastingIt, NoClipboardAFailedReadAndARefusedUpload) {
  fakeClipboard->failure = "xclip did not answer.";
  pasting->pasteClipboard(reader);
  EXPECT_EQ(terminal->take(), "The clipboard could not be read through xclip: xclip did not answer.\n");
  fakeClipboard->failure.reset();
  media.attachments(Answer::json({{"detail", "The file is too large."}}, 413));
  fakeClipboard->holds = Clipped::Image{Picture(MediaScenario::png(), "image/png")};
  pasting->pasteClipboard(reader);
  EXPECT_EQ(terminal->take(), "The picture was not attached: The file is too large.\n");
  EXPECT_EQ(reader.line, "");
  EXPECT_TRUE(session->attachments().empty());

  PastingIt* self = this;
  self->hasClipboard = false;
  SessionClipboard none([] { return ClipboardChoice(LumedaException("No clipboard: there is no display here.")); });
  Pasting other(*session, *attachments, std::shared_ptr<SessionClipboard>(&none, [](auto*) {}),
                [](const std::string&) {});
  other.pasteClipboard(reader);
  EXPECT_EQ(terminal->take(), "No clipboard: there is no display here.\n");
  EXPECT_THROW(other.pasteToNext("hello"), LumedaException);
}

TEST_F(PastingIt, PictureFilesThatCannotBeReadSafely) {
  ::mkfifo((dir / "pipe.png").c_str(), 0600);
  fs::create_symlink("/dev/zero", dir / "zero.png");
  auto huge = dir / "huge.png";
  test::writeFile(huge, MediaScenario::png());
  fs::resize_file(huge, (size_t{64} << 20) + 1);
  auto exact = dir / "exact.png";
  test::writeFile(exact, MediaScenario::png());
  fs::resize_file(exact, size_t{64} << 20);
  pasting->pastePicture(reader, (dir / "pipe.png").string());
  pasting->pastePicture(reader, (dir / "zero.png").string());
  pasting->pastePicture(reader, huge.string());
  pasting->pastePicture(reader, (dir / "missing.png").string());
  EXPECT_EQ(terminal->take(),
            "pipe.png could not be read: it is not a regular file.\n"
            "zero.png could not be read: it is not a regular file.\n"
            "huge.png could not be read: it is larger than 64 MiB.\n"
            "missing.png could not be read: no such file or directory.\n");
  EXPECT_TRUE(uploads().empty());
}

TEST_F(PastingIt, BackspaceTakesAChipOffAsOneUnit) {
  reader.widgets["backward-delete-char"] = [this] {
    reader.deleteBefore(1);
    return true;
  };
  reader.widgets["begin-paste"] = [] { return true; };
  pasting->bindPictures(reader);
  EXPECT_EQ(reader.bindings.at("main:\x16"), "lumeda-paste");
  EXPECT_EQ(reader.bindings.at("main:\x1bv"), "lumeda-paste");

  fakeClipboard->holds = Clipped::Image{Picture(MediaScenario::png(), "image/png")};
  reader.line = "look";
  reader.at = 4;
  reader.press("\x16");
  ASSERT_EQ(session->attachments().size(), 1u);
  // Chip and its blank together.
  reader.widgets.at("backward-delete-char")();
  EXPECT_EQ(reader.line, "look ");
  EXPECT_TRUE(session->attachments().empty());
  reader.widgets.at("backward-delete-char")();
  EXPECT_EQ(reader.line, "look");

  reader.press("\x1bv");
  reader.insert(" ");  // two blanks after the chip: one goes
  reader.widgets.at("backward-delete-char")();
  EXPECT_EQ(reader.line.back(), ' ');
  EXPECT_EQ(session->attachments().size(), 1u);
  reader.widgets.at("backward-delete-char")();
  EXPECT_EQ(reader.line, "look ");
  EXPECT_TRUE(session->attachments().empty());
}

TEST_F(PastingIt, BracketedPasteOfPicturePathsGivesChips) {
  auto a = file("a.png", MediaScenario::png());
  auto b = file("b b.png", MediaScenario::png());
  auto notes = file("notes.txt", "notes");
  auto text = file("text.png", "not a picture inside");
  auto huge = file("huge.png", MediaScenario::png());
  fs::resize_file(huge, (size_t{64} << 20) + 1);
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  std::string pasting_;
  reader.widgets["begin-paste"] = [&] {
    reader.insert(pasting_);
    return true;
  };
  pasting->bindPictures(reader);
  struct Case {
    std::string pasted;
    std::string line;  // "": the pasted text as it was
    std::string said;
  };
  const Case cases[] = {
      {a.string(), "see [image 1: " + a.string() + " · 29 B] ", ""},
      {a.string() + " '" + b.string() + "'",
       "see [image 1: " + a.string() + " · 29 B] [image 2: " + b.string() + " · 29 B] ", ""},
      // Taken by its name, whatever it holds.
      {text.string(), "see [image 1: " + text.string() + " · 20 B] ", ""},
      {huge.string(), "see ", "huge.png could not be read: it is larger than 64 MiB.\n"},
      {a.string() + " " + huge.string(), "see [image 1: " + a.string() + " · 29 B] ",
       "huge.png could not be read: it is larger than 64 MiB.\n"},
      {notes.string(), "", ""},
      {a.string() + " " + notes.string(), "", ""},
      // Not a file that pastes as a path at all.
      {(dir / "pipe.png").string(), "", ""},
      {"just words", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pasted);
    reader.line = "see ";
    reader.at = 4;
    pasting_ = c.pasted;
    terminal->take();
    reader.widgets.at("begin-paste")();
    EXPECT_EQ(reader.line, c.line.empty() ? "see " + c.pasted : c.line);
    EXPECT_EQ(terminal->take(), c.said);
    attachments->take(reader.line);
  }
}

TEST_F(PastingIt, WithoutTheMainKeymapNothingIsBound) {
  reader.main = false;
  pasting->bindPictures(reader);
  EXPECT_TRUE(reader.widgets.empty());
  reader.main = true;
  pasting->bindPictures(reader);  // no standard widgets: only the paste key
  EXPECT_EQ(reader.widgets.size(), 1u);
}

TEST_F(PastingIt, SlashPaste) {
  const std::string png = MediaScenario::png();
  fakeClipboard->holds = Clipped::Image{Picture(png, "image/png")};
  pasting->pasteToNext(std::nullopt);
  EXPECT_EQ(terminal->take(),
            "Attached pasted-image-20251217-083456.png 2×3 - it goes with your next message.\n");
  EXPECT_TRUE(sent.empty());
  pasting->pasteToNext("hello");
  EXPECT_EQ(terminal->take(), "Attached pasted-image-20251217-083456.png 2×3\n");
  EXPECT_EQ(sent, std::vector<std::string>{"hello"});
  EXPECT_EQ(session->attachments().size(), 2u);

  fakeClipboard->holds = Clipped::Image{Picture("GIF89a" + std::string(4, '\0'), "image/gif")};
  pasting->pasteToNext(std::nullopt);
  EXPECT_EQ(terminal->take(), "Attached pasted-image-20251217-083456.gif 0×0 - it goes with your next message.\n");

  sent.clear();
  fakeClipboard->holds = Clipped::Text{"words"};
  pasting->pasteToNext("hello");
  EXPECT_EQ(terminal->take(),
            "The clipboard holds text, not a picture. Copy the picture itself (in a browser: "
            "right-click › Copy image).\n");
  fakeClipboard->holds = Clipped::Files{{file("x.pdf", "%PDF").string(), file("notes.txt", "n").string()}};
  pasting->pasteToNext("hello");
  EXPECT_EQ(terminal->take(),
            "The clipboard holds files that are not pictures; /attach <path> attaches any file.\n");
  fakeClipboard->holds = Clipped::Empty{};
  pasting->pasteToNext("hello");
  EXPECT_EQ(terminal->take(), "The clipboard holds nothing to paste.\n");
  EXPECT_TRUE(sent.empty());

  // Pictures by their names are attached, whatever they hold; one that is
  // not a file is said so and the message still goes.
  ASSERT_EQ(::mkfifo((dir / "pipe.png").c_str(), 0600), 0);
  fakeClipboard->holds = Clipped::Files{{file("x.pdf", "%PDF").string(), file("y.png", png).string(),
                                         file("k.png", "key").string(), (dir / "missing.png").string(),
                                         (dir / "pipe.png").string()}};
  const size_t before = uploads().size();
  pasting->pasteToNext("look");
  EXPECT_EQ(terminal->take(), "Attached y.png (29 B) - it goes with your next message.\n"
                              "Attached k.png (3 B) - it goes with your next message.\n"
                              "There is no file " + (dir / "missing.png").string() + ".\n"
                              "There is no file " + (dir / "pipe.png").string() + ".\n");
  EXPECT_EQ(uploads().size(), before + 2);
  EXPECT_EQ(sent, std::vector<std::string>{"look"});
  fakeClipboard->failure = "boom";
  try {
    pasting->pasteToNext(std::nullopt);
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "The clipboard could not be read through xclip: boom");
  }
}

struct ShownPicturesIt : PastingIt {
  std::unique_ptr<ShownPictures> shown;
  void SetUp() override {
    PastingIt::SetUp();
    shown = std::make_unique<ShownPictures>(*session, clipboard);
  }
  std::string refused(std::optional<std::string> arg) {
    try {
      shown->copyImage(arg);
      return "no refusal";
    } catch (const LumedaException& e) {
      return e.message();
    }
  }
};

TEST_F(ShownPicturesIt, NotesOnlyFreshPictures) {
  auto p = [](const std::string& label, const std::string& url) { return ShownPicture(label, url); };
  shown->notePictures({p("one", "/api/attachments/1")});
  EXPECT_EQ(terminal->take(), "picture 1 · /copy-image copies it to the clipboard\n");
  shown->notePictures({p("two", "/a/2"), p("three", "https://x/3.png")});
  EXPECT_EQ(terminal->take(), "pictures 2-3 · /copy-image <n> copies one to the clipboard\n");
  shown->notePictures({p("again, named otherwise", "/a/2")});
  EXPECT_EQ(terminal->take(), "");
  shown->notePictures({p("three", "https://x/3.png"), p("four", "/a/4")});
  EXPECT_EQ(terminal->take(), "picture 4 · /copy-image copies it to the clipboard\n");
  shown->notePictures({p("five", "/a/5"), p("six", "/a/6"), p("seven", "/a/7")});
  EXPECT_EQ(terminal->take(), "pictures 5-7 · /copy-image <n> copies one to the clipboard\n");
  EXPECT_EQ(shown->pictures().size(), 7u);
  EXPECT_EQ(shown->pictures()[1].label(), "two");
}

TEST_F(ShownPicturesIt, CopyImageRefusals) {
  EXPECT_EQ(refused(std::nullopt), "No answer here has shown a picture yet.");
  EXPECT_EQ(refused("list"), "No answer here has shown a picture yet.");
  shown->notePictures({ShownPicture("chart", "/api/attachments/7"), ShownPicture("diagram", "/d.svg")});
  terminal->take();
  for (const char* arg : {"0", "3", "abc", "LIST", "-1", "99999999999999999999"}) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(refused(arg), "There is no picture " + std::string(arg) +
                                ": there are 2. /copy-image list names them.");
  }
  shown->copyImage("list");
  EXPECT_EQ(terminal->take(), "  1. chart  /api/attachments/7\n  2. diagram  /d.svg\n");
  // No clipboard: the reason, and nothing fetched.
  SessionClipboard none([] { return ClipboardChoice(LumedaException("No clipboard: xclip is not installed (xsel moves only text).")); });
  ShownPictures without(*session, std::shared_ptr<SessionClipboard>(&none, [](auto*) {}));
  without.notePictures({ShownPicture("chart", "/api/attachments/7")});
  server.clearLog();
  try {
    without.copyImage(std::nullopt);
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    EXPECT_EQ(e.message(), "No clipboard: xclip is not installed (xsel moves only text).");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(ShownPicturesIt, CopiesTheFetchedPicture) {
  const std::string png = MediaScenario::png();
  media.download("/api/attachments/7", Answer::text(png, "image/jpeg"));
  media.download("/api/attachments/8", Answer::text("<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"));
  shown->notePictures({ShownPicture("chart", "/api/attachments/7"), ShownPicture("diagram", "/api/attachments/8")});
  terminal->take();
  shown->copyImage("1");
  EXPECT_EQ(terminal->take(), "✓ Picture 1 (chart 2×3 png) is on the clipboard, through xclip.\n");
  ASSERT_EQ(fakeClipboard->written.size(), 1u);
  EXPECT_EQ(fakeClipboard->written[0].type(), "image/png");
  EXPECT_TRUE(fakeClipboard->written[0].bytes() == png);
  shown->copyImage(std::nullopt);
  EXPECT_EQ(terminal->take(), "✓ Picture 2 (diagram svg) is on the clipboard, through xclip.\n");
}

TEST_F(ShownPicturesIt, TwoThreadsKeepTheListsWhole) {
  shown->notePictures({ShownPicture("first", "/api/attachments/1")});
  const int rounds = 600;
  std::thread keys([&] {
    for (int i = 0; i < rounds; ++i) {
      shown->copyImage("list");
      session->addAttachment(Attachment(i, "f" + std::to_string(i), std::nullopt, i));
      if (i % 3 == 0) attachments->detach("1");
      if (i % 50 == 0) attachments->detach("all");
    }
  });
  for (int i = 0; i < rounds; ++i) {
    shown->notePictures({ShownPicture("p", "/api/attachments/" + std::to_string(i % 200))});
    std::string chip = attachments->chips().add(Attachment(100000 + i, "c", std::nullopt, 1), "c", "1 B");
    attachments->take(i % 2 ? "x " + chip : "x");
    session->hooks().unnamedAttachments();
  }
  keys.join();
  auto pictures = shown->pictures();
  // "/1" was there first; every other address got the next number once.
  ASSERT_EQ(pictures.size(), 200u);
  EXPECT_EQ(pictures[0].url(), "/api/attachments/1");
  EXPECT_EQ(pictures[1].url(), "/api/attachments/0");
  for (size_t k = 2; k < pictures.size(); ++k)
    EXPECT_EQ(pictures[k].url(), "/api/attachments/" + std::to_string(k)) << k;
}

}  // namespace
}  // namespace lumeda
