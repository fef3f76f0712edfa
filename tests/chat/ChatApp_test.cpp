// The chat application over a session: what it hands the session, what
// goes with it, the start-up news, and the line reader as pasting sees it.

#include "chat/ChatApp.h"

#include <gtest/gtest.h>

#include <clocale>

#include "base/Version.h"
#include "chat/ReaderPictures.h"
#include "session/Interactive.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

struct ChatAppTest : test::SessionFixture {
  ChatAppTest() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  test::EnvGuard updatesOff{"LUMEDA_SHELL_UPDATES", std::string("off")};
  std::vector<std::string> lines() const { return session->transcript.lines(false, ""); }
};

TEST_F(ChatAppTest, HandsTheSessionWhatItNeedsAndTakesItBack) {
  {
    ChatApp app(*session);
    EXPECT_EQ(session->pasteKey(), Pasting::pasteKey());
    EXPECT_TRUE(session->sourceHooks.branches) << "/review's branches are not offered";
    EXPECT_TRUE(session->sourceHooks.efforts && session->sourceHooks.subagentRows);
    // The status row counts only the attachments no chip in the line names.
    ASSERT_TRUE(session->hooks().unnamedAttachments);
    const Attachment file(1, "notes.txt", std::string("text/plain"), 3);
    session->setAttachments({file});
    EXPECT_EQ(session->hooks().unnamedAttachments(), std::vector<Attachment>{file});
    // The session's slash commands are the command table's.
    EXPECT_EQ(session->slashTable().parser().parse("/exit"), (Slash{"quit", std::nullopt}));
  }
  // What the application made is gone with it: the hook it owned says so.
  EXPECT_FALSE(session->hooks().unnamedAttachments);
}

TEST_F(ChatAppTest, StartingNewsWithdrawalFirst) {
  ChatApp app(*session);
  app.sayNews(std::nullopt);
  EXPECT_TRUE(lines().empty());
  app.sayNews(UpdateNews{std::string("9.9.9"), std::string("it lost files")});
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "This version, " + Version::VERSION() + ", was withdrawn: it lost files · /update",
                         "Lumeda Shell 9.9.9 is out - /update to install it."}));
}

TEST_F(ChatAppTest, ThePasteKeysReachThePastingWidget) {
  ChatApp app(*session);
  auto reader = app.buildReader();
  EXPECT_EQ(reader->binding("\x16"), reader->named("lumeda-paste"));
  EXPECT_EQ(reader->binding("\x1bv"), reader->named("lumeda-paste"));
  // Backspace runs pasting's chip-aware widget, which falls back on the
  // reader's own deleting.
  EXPECT_EQ(reader->binding("\x7f"), reader->named("lumeda-picture-backward-delete-char"));
}

TEST_F(ChatAppTest, TheReaderAsPastingSeesIt) {
  ChatApp app(*session);
  auto reader = app.buildReader();
  region();
  conversation();
  std::vector<std::string> seen;
  // A widget bound to a key, run inside a read: it edits the line.
  ReaderPictures pictures(*reader);
  EXPECT_TRUE(pictures.hasKeymap("main"));
  EXPECT_FALSE(pictures.hasKeymap("vi"));
  pictures.addWidget("lumeda-test-edit", [&] {
    seen.push_back(pictures.text() + "|" + std::to_string(pictures.cursor()));
    pictures.deleteBefore(3);
    pictures.insert("XY");
    seen.push_back(pictures.text() + "|" + std::to_string(pictures.cursor()));
    pictures.setCursor(0);
    pictures.insert(">");
    return true;
  });
  pictures.bind("main", "\x07", "lumeda-test-edit");
  terminal->press("abcdef\x07\r");
  ShellLineReader::Read read = reader->readLine("› ", std::nullopt, {});
  EXPECT_EQ(read.text, ">abcXY");
  EXPECT_EQ(seen, (std::vector<std::string>{"abcdef|6", "abcXY|5"}));
}

}  // namespace
}  // namespace lumeda
