#pragma once
// Text helpers shared by every layer. Strings are UTF-8; where the Shell
// counts "characters" the way its peers do, it counts UTF-16 code units.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda {

struct Text {
  // ASCII-only case mapping: independent of the locale on purpose.
  static std::string lower(std::string_view s);
  static std::string upper(std::string_view s);
  // Unicode lower case letter by letter, for every alphabet and whatever the
  // process locale is, so that names compare ignoring case ("Équipe" and
  // "équipe" are one name). Text that is not UTF-8 is lowered in ASCII only.
  static std::string caseless(std::string_view s);
  // Drops ASCII white space and other characters at or below U+0020 at both ends.
  static std::string trim(std::string_view s);
  // The same ends dropped, without a copy.
  static std::string_view trimmed(std::string_view s);
  static bool isBlank(std::string_view s);

  // Invalid UTF-8 sequences become U+FFFD, so the text can enter a JSON tree.
  static std::string repairUtf8(std::string_view s);
  static bool isValidUtf8(std::string_view s);

  // Text from outside (server, agent, commands, files) made safe to paint:
  // C0 controls other than TAB and LF, DEL, C1 controls and ESC become a
  // visible stand-in (the Unicode control pictures, "␛" for ESC), invalid
  // UTF-8 becomes U+FFFD. The Shell's own styling is added after this.
  static std::string safe(std::string_view s);
  // A command about to run, made safe the same way; its bidirectional
  // controls (U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) become U+FFFD
  // too, so the command shown cannot read differently from the one that runs.
  static std::string safeCommand(std::string_view s);
  static bool isBidiControl(char32_t cp);
  // Text from outside shown where one row is meant (a status row, a title,
  // a name, a list item), made safe the same way, with every line break
  // shown rather than taken: LF as "␊", CR as "␍", NEL, U+2028 and U+2029
  // as U+FFFD; and its bidirectional controls as U+FFFD, as for a command.
  static std::string safeRow(std::string_view s);

  // Decodes one code point at `pos`, advancing it; invalid bytes give U+FFFD
  // and advance by one.
  static char32_t decode(std::string_view s, size_t& pos);
  static void append(std::string& out, char32_t cp);

  // White space beyond ASCII: Unicode's White_Space code points from U+00A0
  // on (no-break spaces included; the C1 one, U+0085, is a control here).
  static bool isWideSpace(char32_t cp);
  // White space that separates words: ASCII controls that space text, and
  // the Unicode space separators other than the no-break ones (U+00A0,
  // U+2007, U+202F), which stay inside a word.
  static bool isBreakingSpace(char32_t cp);

  static size_t codePoints(std::string_view s);
  static size_t utf16Length(std::string_view s);
  // The longest prefix of at most `units` UTF-16 units; never splits a code point.
  static std::string utf16Prefix(std::string_view s, size_t units);
  // The longest suffix of at most `units` UTF-16 units; never splits a code point.
  static std::string utf16Suffix(std::string_view s, size_t units);
  // The first `n` code points.
  static std::string codePointPrefix(std::string_view s, size_t n);

  static std::vector<std::string> split(std::string_view s, char sep);
  // The pieces between runs of ASCII white space (blank, tab, line feed,
  // carriage return, form feed, vertical tab); no empty pieces.
  static std::vector<std::string> words(std::string_view s);
  static std::string replaceAll(std::string_view s, std::string_view from, std::string_view to);
};

}  // namespace lumeda
