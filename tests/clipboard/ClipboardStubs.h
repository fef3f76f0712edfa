#pragma once
// Doubles for the clipboard tests: a runner that answers from a table and
// records what it ran, stub programs written into a folder of their own,
// and a few real picture headers.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <map>
#include <string>
#include <vector>

#include "clipboard/Clipboards.h"
#include "support/TestSupport.h"

namespace lumeda {

// Readable failures: the kind and its content.
inline void PrintTo(const Clipped& c, std::ostream* os) {
  if (c.is<Clipped::Empty>()) *os << "Empty";
  if (auto f = c.as<Clipped::Files>()) {
    *os << "Files(";
    for (const auto& p : f->paths) *os << "[" << p << "]";
    *os << ")";
  }
  if (auto i = c.as<Clipped::Image>())
    *os << "Image(" << i->picture.type() << ", " << i->picture.bytes().size() << " bytes)";
  if (auto t = c.as<Clipped::Text>()) *os << "Text(" << ::testing::PrintToString(t->text) << ")";
}

}  // namespace lumeda

namespace lumeda::test {

class TableRunner : public Clipboards::Runner {
 public:
  // Answers by the command line joined with blanks; unknown lines exit 1.
  std::map<std::string, Ran> answers;
  std::vector<std::vector<std::string>> ran;
  std::vector<std::string> inputs;

  Ran run(const std::vector<std::string>& argv, std::optional<std::string_view> input,
          bool capture) override {
    ran.push_back(argv);
    inputs.emplace_back(input ? std::string(*input) : "");
    std::string key;
    for (const auto& a : argv) key += (key.empty() ? "" : " ") + a;
    auto it = answers.find(key);
    Ran r = it == answers.end() ? Ran{1, ""} : it->second;
    if (!capture) r.output.clear();
    return r;
  }
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& argv : ran) {
      std::string key;
      for (const auto& a : argv) key += (key.empty() ? "" : " ") + a;
      out.push_back(key);
    }
    return out;
  }
};

inline void writeProgram(const std::filesystem::path& p, const std::string& body) {
  writeFile(p, body);
  ::chmod(p.c_str(), 0755);
}

// Small but real pictures: the sniffer reads only the first bytes.
inline std::string pngBytes() {
  return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x03\x08\x02\0\0\0", 29) +
         std::string(40, '\x11');
}
inline std::string jpegBytes() { return std::string("\xff\xd8\xff\xe0\0\x10JFIF\0", 11) + std::string(30, 'j'); }
inline std::string bmpBytes() { return std::string("BM") + std::string(60, '\0'); }
// A whole 1×1 lossless WebP.
inline std::string webpBytes() {
  return std::string(
      "RIFF\x1a\0\0\0WEBPVP8L\x0d\0\0\0\x2f\0\0\0\x10\x07\x10\x11\x11\x88\x88\xfe\x07\0", 34);
}

}  // namespace lumeda::test
