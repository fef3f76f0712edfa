#include "tty/SystemTerminal.h"

#include <gtest/gtest.h>
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstring>

#include "support/TestSupport.h"

namespace lumeda {
namespace {

TEST(SystemTerminal, NonUtf8LocaleStillReadsAndWritesUtf8) {
  test::EnvGuard all("LC_ALL", std::string("C"));
  test::EnvGuard lang("LANG", std::string("C"));
  std::setlocale(LC_CTYPE, "C");
  ASSERT_TRUE(SystemTerminal::useUtf8());
  EXPECT_STREQ(::nl_langinfo(CODESET), "UTF-8");
  // A multibyte character is one character again.
  wchar_t wide = 0;
  EXPECT_EQ(std::mbtowc(&wide, "\xc3\xab", 2), 2);
  EXPECT_EQ(wide, L'\u00eb');
}

TEST(SystemTerminal, WithoutAConsoleItIsADumbTerminalNotAFailure) {
  if (::isatty(STDIN_FILENO) == 1 && ::isatty(STDOUT_FILENO) == 1)
    GTEST_SKIP() << "runs only with standard streams that are not a terminal";
  SystemTerminal terminal(std::string("xterm-256color"));
  EXPECT_EQ(terminal.type(), "dumb");
  EXPECT_TRUE(terminal.dumb());
  EXPECT_EQ(terminal.name(), "Lumeda Shell");
}

}  // namespace
}  // namespace lumeda
