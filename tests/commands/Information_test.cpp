// /usage and /version: the lines they say, the locale's grouping, and the
// clipboard asked for once.

#include "commands/Information.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/Version.h"
#include "session/SessionFixture.h"

namespace lumeda {
namespace {

using Lines = std::vector<std::string>;

const NumberStyle ENGLISH{",", "\3", "."};
const NumberStyle GERMAN{".", "\3\3", ","};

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

TEST(UsageLinesTest, Table) {
  Theme plain({}, ColourDepth::NONE);
  struct Case {
    std::string what;
    Usage usage;
    std::optional<std::string> effort;
    const NumberStyle& style;
    Lines want;
  };
  const Case cases[] = {
      {"resumed, never priced, german", Usage(1234567, 8901, 0, std::nullopt), std::nullopt, GERMAN,
       {"Plans", "  input   1.234.567 tokens  (0 of them cached)", "  output  8.901 tokens",
        "  cost    not priced, or none sent from here"}},
      {"english, a cent's half", Usage(1234567, 12, 1000, 0.005), std::nullopt, ENGLISH,
       {"Plans", "  input   1,234,567 tokens  (1,000 of them cached)", "  output  12 tokens",
        "  cost    $0.0050 for the turns sent from here"}},
      {"C locale, effort chosen", Usage(1234567, 0, 0, 1.5), "high", NumberStyle::plain(),
       {"Plans", "  input   1234567 tokens  (0 of them cached)", "  output  0 tokens",
        "  cost    $1.50 for the turns sent from here", "  effort  high"}},
      {"an effort from outside is made safe", Usage::zero(), "hi\x1b[2J", NumberStyle::plain(),
       {"Plans", "  input   0 tokens  (0 of them cached)", "  output  0 tokens",
        "  cost    not priced, or none sent from here", "  effort  hi\u241b[2J"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Information::usageLines("Plans", c.usage, c.effort, plain, c.style), c.want);
  }
  EXPECT_EQ(Information::usageLines("a\x07" "b", Usage::zero(), std::nullopt, plain, ENGLISH)[0], "a\u2407b");
}

TEST(UsageLinesTest, PaintsByRole) {
  Theme colours({}, ColourDepth::TRUE);
  Lines lines = Information::usageLines("Plans", Usage(1, 2, 0, std::nullopt), "low", colours, ENGLISH);
  EXPECT_EQ(lines[0], colours.bold("Plans"));
  EXPECT_EQ(lines[1], "  " + colours.muted("input   ") + "1 tokens" + colours.muted("  (0 of them cached)"));
  EXPECT_EQ(lines[3], "  " + colours.muted("cost    ") + colours.muted("not priced, or none sent from here"));
  EXPECT_EQ(lines[4], "  " + colours.muted("effort  ") + "low");
}

using UsageTest = test::SessionFixture;

TEST_F(UsageTest, BeforeTheFirstMessageOnlyANote) {
  terminal->take();
  Information::usage(*session, ENGLISH);
  EXPECT_EQ(terminal->take(), "Nothing said yet in this conversation.\n");
  conversation();
  Information::usage(*session, ENGLISH);
  EXPECT_EQ(terminal->take(), "Nothing said yet in this conversation.\n");
}

TEST_F(UsageTest, AResumedChatShowsItsTotalsWhenTheServerCannotBeReached) {
  auto c = conversation();
  c->resume(Chat("c1", "w1", "Trip plans", "a1", "Ada", std::nullopt, 1234567, 4321, 0, "AUTO",
                 std::nullopt, std::nullopt));
  terminal->take();
  Information::usage(*session, GERMAN);
  EXPECT_EQ(split(terminal->take()),
            (Lines{"Trip plans", "  input   1.234.567 tokens  (0 of them cached)",
                   "  output  4.321 tokens", "  cost    not priced, or none sent from here"}));
}

TEST(VersionLinesTest, Table) {
  Theme plain({}, ColourDepth::NONE);
  const std::string title = "Lumeda Shell " + Version::VERSION();
  class Named : public Clipboard {
   public:
    const std::string& name() const override { return name_; }
    Clipped read() override { return Clipped::Empty{}; }
    void write(const Picture&) override {}
    std::string name_ = "xclip";
  };
  const std::string noDisplay =
      "No clipboard: there is no display here (no WAYLAND_DISPLAY or DISPLAY) - over ssh the "
      "clipboard is the other computer's.";
  EXPECT_EQ(Information::versionLines("https://lumeda.example", ClipboardChoice(std::make_shared<Named>()),
                                      "xterm-256color", "Linux", false, plain),
            (Lines{title, "  server     https://lumeda.example", "  clipboard  xclip",
                   "  terminal   xterm-256color · Linux"}));
  EXPECT_EQ(Information::versionLines("http://127.0.0.1:8080", ClipboardChoice(LumedaException(noDisplay)),
                                      "tmux-256color", "Linux", true, plain),
            (Lines{title, "  server     http://127.0.0.1:8080", "  clipboard  " + noDisplay,
                   "  terminal   tmux-256color · Linux (WSL)"}));

  Theme colours({}, ColourDepth::TRUE);
  Lines painted = Information::versionLines("s", ClipboardChoice(LumedaException("")), "dumb",
                                            "Linux", true, colours);
  EXPECT_EQ(painted[0], colours.accent(colours.bold("Lumeda Shell")) + colours.text(" " + Version::VERSION()));
  EXPECT_EQ(painted[2], colours.muted("  clipboard  ") + colours.warning("none"));
  EXPECT_EQ(painted[3], colours.muted("  terminal   ") + "dumb" + colours.muted(" · Linux") +
                            colours.muted(" (WSL)"));
}

using VersionTest = test::SessionFixture;

TEST_F(VersionTest, AsksForTheClipboardOnceAcrossThreads) {
  std::atomic<int> finds{0};
  SessionClipboard clipboard([&] {
    ++finds;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return ClipboardChoice(LumedaException("No clipboard: the Shell does not reach the macOS clipboard yet."));
  });
  terminal->take();
  std::thread other([&] { clipboard.get(); });
  Information::version(*session, clipboard, {{"WSL_DISTRO_NAME", "Debian"}}, "Linux");
  other.join();
  Information::version(*session, clipboard, {}, "Linux");
  EXPECT_EQ(finds.load(), 1);
  Lines shown = split(terminal->take());
  ASSERT_EQ(shown.size(), 8u);
  EXPECT_EQ(shown[1], "  server     http://127.0.0.1:9");
  EXPECT_EQ(shown[2], "  clipboard  No clipboard: the Shell does not reach the macOS clipboard yet.");
  EXPECT_EQ(shown[3], "  terminal   xterm-256color · Linux (WSL)");
  EXPECT_EQ(shown[7], "  terminal   xterm-256color · Linux");
}

}  // namespace
}  // namespace lumeda
