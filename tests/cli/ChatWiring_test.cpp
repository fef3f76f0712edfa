// The one wiring place: what it plugs into a session's seams, and the line
// reader as pasting sees it.

#include "cli/ChatWiring.h"

#include <gtest/gtest.h>

#include <clocale>
#include <fstream>

#include "cli/ReaderPictures.h"
#include "session/Interactive.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

struct ChatWiringTest : test::SessionFixture {
  ChatWiringTest() { std::setlocale(LC_CTYPE, "C.UTF-8"); }
  test::EnvGuard updatesOff{"LUMEDA_SHELL_UPDATES", std::string("off")};
};

TEST_F(ChatWiringTest, PlugsThePicturesAndUpdateSeamsAndUnplugsWhatItMade) {
  {
    ChatWiring wiring(*session);
    Interactive::Hooks& hooks = session->hooks();
    EXPECT_TRUE(hooks.startingNews && hooks.lookForUpdate);
    EXPECT_TRUE(hooks.takeChips && hooks.pastedPaths && hooks.attach && hooks.bindPictures);
    EXPECT_TRUE(hooks.pasteKey);
    EXPECT_TRUE(session->sourceHooks.branches) << "/review's branches are not offered";

    // A line without chips comes back as it is.
    Interactive::TakenChips taken = hooks.takeChips("  plain  text ");
    EXPECT_EQ(taken.text, "  plain  text ");
    EXPECT_TRUE(taken.pictures.empty());
    EXPECT_TRUE(taken.dropped.empty());

    // A line of existing files' paths is taken as paths.
    const std::string file = (dir / "notes.txt").string();
    std::ofstream(file) << "x";
    EXPECT_EQ(hooks.pastedPaths(file), std::vector<std::string>{file});
    EXPECT_EQ(hooks.pastedPaths("hello there"), std::nullopt);

    // Updates are off: no news, and the check starts nothing.
    EXPECT_EQ(hooks.startingNews(), std::nullopt);
    hooks.lookForUpdate();
  }
  // What the wiring made is gone with it: the hooks it owned say so.
  EXPECT_FALSE(session->hooks().pasteKey);
}

TEST_F(ChatWiringTest, ThePasteKeysReachThePastingWidget) {
  ChatWiring wiring(*session);
  auto reader = session->buildReader();
  EXPECT_EQ(reader->binding("\x16"), reader->named("lumeda-paste"));
  EXPECT_EQ(reader->binding("\x1bv"), reader->named("lumeda-paste"));
  // Backspace runs pasting's chip-aware widget, which falls back on the
  // reader's own deleting.
  EXPECT_EQ(reader->binding("\x7f"), reader->named("lumeda-picture-backward-delete-char"));
}

TEST_F(ChatWiringTest, TheReaderAsPastingSeesIt) {
  auto reader = session->buildReader();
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
