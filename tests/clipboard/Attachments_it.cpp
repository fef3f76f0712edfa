// Attaching, listing and detaching against the fake server: real files,
// real multipart uploads, the session's pending list and its status row.

#include "clipboard/Attachments.h"

#include <gtest/gtest.h>

#include "fakeserver/FakeServer.h"
#include "fakeserver/MediaScenario.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

namespace fs = std::filesystem;
using fake::Answer;
using fake::FakeServer;
using fake::MediaScenario;
using Lines = std::vector<std::string>;

Lines split(const std::string& shown) {
  Lines out;
  size_t start = 0;
  while (start < shown.size()) {
    size_t end = shown.find('\n', start);
    out.push_back(shown.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

struct AttachmentsIt : test::SessionFixture {
  FakeServer server;
  MediaScenario media{server};
  std::unique_ptr<Attachments> attachments;
  fs::path old = fs::current_path();
  std::unique_ptr<test::EnvGuard> home;

  void SetUp() override {
    fs::create_directories(dir / "home");
    fs::create_directories(dir / "work/sub");
    test::writeFile(dir / "home/notes.txt", "notes\n");
    test::writeFile(dir / "work/a.txt", "aaa");
    test::writeFile(dir / "b.txt", "bb");
    test::writeFile(dir / "work/report.pdf", std::string(2048, 'p'));
    home = std::make_unique<test::EnvGuard>("HOME", (dir / "home").string());
    // The session takes the directory it starts in.
    fs::current_path(dir / "work");
    make(Config{}, server.url());
    conversation();
    attachments = std::make_unique<Attachments>(*session);
    terminal->take();
  }
  void TearDown() override {
    attachments.reset();
    fs::current_path(old);
    EXPECT_EQ(media.mismatches(), std::vector<std::string>{});
  }
  // The uploads the server received: the part's file name and content.
  std::vector<std::pair<std::string, std::string>> uploads() {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& r : server.requests()) {
      if (r.path != "/api/workspaces/w1/attachments") continue;
      auto part = MediaScenario::singlePart(r);
      EXPECT_TRUE(part);
      if (part) {
        EXPECT_EQ(part->name, "files");
        out.emplace_back(part->filename, part->content);
      }
    }
    return out;
  }
};

TEST_F(AttachmentsIt, UploadsEachPathResolvedFromTheSessionsDirectory) {
  attachments->attach({"~/notes.txt"});
  attachments->attach({"./a.txt", "../b.txt"});
  attachments->attach({"report.pdf"});
  using U = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(uploads(), (U{{"notes.txt", "notes\n"}, {"a.txt", "aaa"}, {"b.txt", "bb"},
                          {"report.pdf", std::string(2048, 'p')}}));
  EXPECT_EQ(session->attachments().size(), 4u);
  Lines said = split(terminal->take());
  EXPECT_EQ(said.front(), "Attached notes.txt (6 B) - it goes with your next message.");
  EXPECT_EQ(said.back(), "Attached report.pdf (2 KB) - it goes with your next message.");
}

TEST_F(AttachmentsIt, NoFileDirectoryAndTheSameFileTwice) {
  attachments->attach({"./sub", "missing.txt", "./a.txt", "./a.txt"});
  Lines said = split(terminal->take());
  ASSERT_GE(said.size(), 4u);
  EXPECT_EQ(said[0], "There is no file ./sub.");
  EXPECT_EQ(said[1], "There is no file missing.txt.");
  EXPECT_EQ(uploads().size(), 2u);
  ASSERT_EQ(session->attachments().size(), 2u);
  EXPECT_NE(session->attachments()[0], session->attachments()[1]);
}

TEST_F(AttachmentsIt, ARefusalNamesTheFileAndTheRestGoOn) {
  server.on("POST", "/api/workspaces/w1/attachments", [](const fake::LoggedRequest& r) {
    if (r.body.find("filename=\"a.txt\"") != std::string::npos)
      return Answer::json({{"detail", "The file is too large."}}, 413);
    return Answer::json({{"attachments", {{{"id", 9}, {"filename", "b.txt"}, {"sizeBytes", 2}}}}});
  });
  attachments->attach({"./a.txt", "../b.txt"});
  Lines said = split(terminal->take());
  ASSERT_GE(said.size(), 2u);
  EXPECT_EQ(said[0], "a.txt was not attached: The file is too large.");
  EXPECT_EQ(said[1], "Attached b.txt (2 B) - it goes with your next message.");
  EXPECT_EQ(session->attachments(), (std::vector<Attachment>{Attachment(9, "b.txt", std::nullopt, 2)}));
}

TEST_F(AttachmentsIt, ListAndDetach) {
  attachments->listAttachments();
  EXPECT_EQ(terminal->take(), "Nothing attached. /attach <path> [more paths], or paste a path on its own.\n");
  session->setAttachments({Attachment(1, "a.txt", "text/plain", 3), Attachment(2, "raw", std::nullopt, 2048),
                           Attachment(3, "e", "", 0)});
  attachments->listAttachments();
  EXPECT_EQ(split(terminal->take()),
            (Lines{"  1. 📎 a.txt 3 B · text/plain", "  2. 📎 raw 2 KB", "  3. 📎 e 0 B · ",
                   "They go with your next message. /detach <n|all> takes one off."}));

  auto refused = [&](std::optional<std::string> arg) {
    try {
      attachments->detach(arg);
      return std::string("no refusal");
    } catch (const LumedaException& e) {
      return e.message();
    }
  };
  EXPECT_EQ(refused(std::nullopt), "Which one? /detach <n|all>");
  for (const char* arg : {"0", "4", "-1", "abc", "99999999999999999999"}) {
    SCOPED_TRACE(arg);
    EXPECT_EQ(refused(arg), "There is no attachment " + std::string(arg) + ".");
  }
  EXPECT_EQ(session->attachments().size(), 3u);
  attachments->detach("2");
  EXPECT_EQ(terminal->take(), "Detached raw.\n");
  attachments->detach("ALL");
  EXPECT_EQ(terminal->take(), "");
  EXPECT_TRUE(session->attachments().empty());
  attachments->detach("all");
  EXPECT_EQ(refused("1"), "There is no attachment 1.");
}

TEST_F(AttachmentsIt, ChipsLeaveWithTheirLineAndTheStatusRowCountsTheRest) {
  Attachment shot(7, "pasted-image-1.png", "image/png", 2934), notes(8, "notes.txt", "text/plain", 6);
  session->addAttachment(shot);
  session->addAttachment(notes);
  std::string chip = attachments->chips().add(shot, "pasted-image-1.png", "2 KB");
  EXPECT_EQ(session->hooks().unnamedAttachments(), std::vector<Attachment>{notes});
  EXPECT_NE(session->statusText().find("📎 notes.txt 6 B"), std::string::npos);
  // The chip deleted from the line takes its picture off the list.
  EXPECT_EQ(attachments->take("look  "), "look  ");
  EXPECT_EQ(session->attachments(), std::vector<Attachment>{notes});
  chip = attachments->chips().add(notes, "n", "6 B");
  EXPECT_EQ(attachments->take("look " + chip), "look");
  EXPECT_EQ(session->attachments(), std::vector<Attachment>{notes});
}

}  // namespace
}  // namespace lumeda
