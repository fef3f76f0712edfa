#pragma once
// Answers written in every kind of Markdown that speech text handles, for
// tests that feed an answer in pieces.

#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda::samples {

// An answer as an agent writes one, with the marks whose reach spans more
// than the text around them: fences, links and inline code over line breaks,
// blank lines taken by the list mark or heading after them, a mark alone on
// its line, characters outside the Basic Multilingual Plane.
inline std::string answer() {
  return "## Files in this folder\n\n"
         "Here are the files in this folder. There are **three** of them, and one "
         "is _hidden_ from a plain `ls`.\n\n"
         "1. a.txt holds the notes\n2. b.txt is empty\n3) .env keeps the settings\n\n"
         "See [the guide\non listing](https://example.test/guide) or https://example.test/a. "
         "Then run:\n\n```sh\nls -la\n```\n\n"
         "> Hidden files start with a dot.\n> They are left out by default.\n\n"
         "| name | size |\n|---|---:|\n| a.txt | 12 |\n| b.txt | 0 |\n\n"
         "Code `spans a\nline break` sometimes. Wait… what? He said 'no.' Then left.\n"
         "#\nA heading mark alone, then a list mark alone:\n-\nitem after it\n1.\n\n"
         "Émile’s café 😀 serves ~~tea~~ coffee, *strong*.\n\n\n"
         "![chart](c.png) shows it all. Last words follow, with no end";
}

// A random text made of the pieces that matter to speech text, with the
// plain words between them.
inline std::string randomMarkdown(std::mt19937& random, size_t pieces) {
  static const std::array<std::string_view, 34> kinds = {
      "word", " ", " ", ". ", "\n", "\n\n", "```", "```sh\n", "`", "[", "]", "(", ")", "](",
      "!", "*", "**", "_", "~~", "#", "## ", "- ", "-", "1. ", "2)", "> ", "|", "---",
      "https://x.test/y", "é", "😀", "\t", "\u00a0", "? "};
  std::string out;
  for (size_t i = 0; i < pieces; ++i) out += kinds[random() % kinds.size()];
  return out;
}

// Offsets that cut `text` into pieces of 1 to `longest` bytes, in order,
// ending with the whole length.
inline std::vector<size_t> randomCuts(std::mt19937& random, size_t length, size_t longest) {
  std::vector<size_t> cuts;
  size_t at = 0;
  while (at < length) {
    at = std::min(length, at + 1 + random() % longest);
    cuts.push_back(at);
  }
  return cuts;
}

}  // namespace lumeda::samples
