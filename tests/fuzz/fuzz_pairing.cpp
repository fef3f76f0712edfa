// Pairing codes and links from any text. A code is recognised exactly when
// the trimmed text has the code's shape (checked here character by
// character); a link gives a server that starts with a scheme and a host and
// has no trailing "/", and a code that is itself a code; writing the two back
// into a link reads the same again. Nothing throws, whatever the text.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "base/Text.h"
#include "cli/Pairing.h"

using lumeda::Pairing;

namespace {

bool codeChar(char c) {
  if (c >= '2' && c <= '9') return true;
  char upper = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  return upper >= 'A' && upper <= 'Z' && upper != 'I' && upper != 'O';
}

// Three characters, an optional dash, three characters.
bool codeShape(std::string_view s) {
  if (s.size() == 7 && s[3] != '-') return false;
  if (s.size() != 6 && s.size() != 7) return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s.size() == 7 && i == 3) && !codeChar(s[i])) return false;
  return true;
}

bool startsWithSchemeAndHost(std::string_view server) {
  std::string lower = lumeda::Text::lower(server.substr(0, 8));
  size_t after = lower.starts_with("https://") ? 8 : lower.starts_with("http://") ? 7 : 0;
  if (after == 0 || after >= server.size()) return false;
  char c = server[after];
  return c != '/' && c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Half the time a link around the fuzzer's text, so the server part and
  // the code part both get explored.
  uint8_t form = in.ConsumeIntegral<uint8_t>();
  std::string text = in.ConsumeRemainingBytesAsString();
  if (form & 1) text = "https://" + text;
  if (form & 2) {
    size_t cut = text.size() / 2;
    text = text.substr(0, cut) + "/pair/" + text.substr(cut);
  }

  std::string trimmed = lumeda::Text::trim(text);
  bool code = Pairing::isCode(text);
  // The regular expression's class is ASCII; only ASCII shapes count.
  if (code != codeShape(trimmed)) abort();

  auto link = Pairing::parse(text);
  if (!link) return 0;
  const auto& [server, linkCode] = *link;
  if (!Pairing::isCode(linkCode)) abort();
  if (!startsWithSchemeAndHost(server) || server.ends_with('/')) abort();
  if (server.find('\n') != std::string::npos) abort();
  if (!trimmed.starts_with(server)) abort();
  auto again = Pairing::parse(server + "/pair/" + linkCode);
  if (!again || *again != *link) abort();

  std::optional<std::string> host;
  if (form & 4) host = trimmed;
  std::string name = Pairing::name(host, {{"COMPUTERNAME", server}});
  if (!name.starts_with("Lumeda Shell")) abort();
  return 0;
}
