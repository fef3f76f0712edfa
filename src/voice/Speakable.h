#pragma once
// Markdown made into plain text worth reading aloud: code blocks vanish,
// links are read by their label, marks of emphasis, headings, lists, quotes
// and table rules go, and a written-out address is read as "a link".

#include <string>
#include <string_view>

namespace lumeda {

struct Speakable {
  // Never fails; the result is not trimmed.
  static std::string of(std::string_view markdown);
};

}  // namespace lumeda
