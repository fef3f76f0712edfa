#include "base/Ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace lumeda {
namespace {

using Scan = size_t (*)(std::string_view, size_t);

// Each scan finds the first byte of its kind wherever it lies in a block of
// sixteen, a word of eight or across them, from any starting point, and
// passes every other byte.
TEST(AsciiTest, EachScanStopsAtTheFirstByteOfItsKind) {
  struct Case {
    const char* label;
    Scan scan;
    std::string stops;   // each of these ends the run
    std::string passes;  // none of these does
  };
  const Case cases[] = {
      {"nonAscii", Ascii::nonAscii, "\x80\xc3\xff", std::string("\x01\t\n\x1f \"\\~\x7f\0", 10)},
      {"nonPrintable", Ascii::nonPrintable, std::string("\0\t\n\x1f\x7f\x80\xe2\xff", 8),
       " !\"\\09AZaz~"},
      {"jsonSpecial", Ascii::jsonSpecial, std::string("\"\\\0\n\x1f\x80\xff", 7), " !#/[]az~\x7f"},
      {"anyOf", [](std::string_view s, size_t from) { return Ascii::anyOf<'`', '*', '_', '[', 'h'>(s, from); },
       "`*_[h", std::string("\0\t !\"\\]agz~\x7f\x80\xff", 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    for (char pass : c.passes) {
      const std::string plain(40, pass);
      EXPECT_EQ(c.scan(plain, 0), plain.size()) << "byte " << int(static_cast<unsigned char>(pass));
    }
    for (char stop : c.stops) {
      for (size_t at = 0; at < 40; ++at) {
        std::string text(40, 'a');
        text[at] = stop;
        text[(at + 5) % 40] = c.passes[at % c.passes.size()];
        SCOPED_TRACE("byte " + std::to_string(static_cast<unsigned char>(stop)) + " at " +
                     std::to_string(at));
        EXPECT_EQ(c.scan(text, 0), at);
        EXPECT_EQ(c.scan(text, at), at);
        EXPECT_EQ(c.scan(text, at + 1), text.size());
        EXPECT_EQ(c.scan(std::string_view(text).substr(0, at), 0), at);
      }
    }
  }
}

}  // namespace
}  // namespace lumeda
