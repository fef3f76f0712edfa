// The release site's answer about the newest release, on any bytes:
// - reading the offer gives one or fails with a sentence that names what is
//   missing, nothing else;
// - the release notes shown for its changelog keep to their 40 lines and the
//   pointer to the rest, each line but an empty one led by two blanks, no
//   line break inside a line, no control character outside the Shell's own
//   colours, no blank line first or twice in a row;
// - the ordering of versions is a real order on any texts: a version equals
//   itself and itself with build information (trimmed), swapping the two turns the
//   answer round, and it is transitive;
// - key blocks in any text read without failing, and the offered signature
//   never verifies fuzzed bytes against the release keys.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/Ansi.h"
#include "base/Json.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "render/Theme.h"
#include "update/SessionUpdate.h"
#include "update/Updater.h"
#include "update/Versions.h"

using lumeda::Offer;
using lumeda::SessionUpdate;
using lumeda::Updater;
using lumeda::Versions;

namespace {

void fail(const char* what, int line) {
  std::fprintf(stderr, "fuzz_offer: %s does not hold (line %d)\n", what, line);
  std::abort();
}
#define check(ok) ((ok) ? (void)0 : fail(#ok, __LINE__))

bool missingSentence(std::string_view m) {
  if (m == "The update answer names no file.") return true;
  for (const char* key : {"version", "platform", "fileName", "downloadUrl", "sha256", "size", "signature"})
    if (m == "The update answer has no " + std::string(key) + ".") return true;
  return false;
}

bool clean(std::string_view line) {
  std::string plain = lumeda::Ansi::strip(line);
  for (size_t i = 0; i < plain.size(); ++i) {
    auto c = static_cast<unsigned char>(plain[i]);
    if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    if (c == 0xc2 && i + 1 < plain.size() && static_cast<unsigned char>(plain[i + 1]) < 0xa0)
      return false;
  }
  return true;
}

bool blank(std::string_view line) { return lumeda::Text::isBlank(lumeda::Ansi::strip(line)); }

void notes(const std::optional<std::string>& changelog, int32_t width) {
  static const lumeda::Theme theme(lumeda::Theme::Overrides{}, lumeda::ColourDepth::TRUE);
  std::vector<std::string> lines = SessionUpdate::releaseNotes(theme, changelog, width);
  const size_t limit = SessionUpdate::RELEASE_NOTE_LINES;
  check(lines.size() <= limit + 2);
  if (lines.size() > limit) {
    // Cut: a blank line, then the pointer to the full notes.
    check(blank(lines[lines.size() - 2]));
    check(lumeda::Ansi::strip(lines.back()).find(SessionUpdate::NOTES()) != std::string::npos);
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!lines[i].empty()) check(lumeda::Ansi::strip(lines[i]).starts_with("  "));
    check(lines[i].find('\n') == std::string::npos);
    check(clean(lines[i]));
    if (blank(lines[i])) check(i > 0 && !blank(lines[i - 1]));
  }
}

int sign(int v) { return v < 0 ? -1 : v > 0 ? 1 : 0; }

void order(const std::string& a, const std::string& b, const std::string& c) {
  check(Versions::compare(a, a) == 0);
  // Build information follows the version itself, not white space around it.
  const std::string bare = lumeda::Text::trim(a);
  if (bare.find('+') == std::string::npos) check(Versions::compare(bare, bare + "+build.7") == 0);
  const int ab = sign(Versions::compare(a, b)), bc = sign(Versions::compare(b, c));
  const int ac = sign(Versions::compare(a, c));
  check(ab == -sign(Versions::compare(b, a)));
  if (ab <= 0 && bc <= 0) check(ac <= 0);
  if (ab >= 0 && bc >= 0) check(ac >= 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int32_t width = in.ConsumeIntegralInRange<int32_t>(0, 240);
  const std::string b = in.ConsumeRandomLengthString(24);
  const std::string c = in.ConsumeRandomLengthString(24);
  const std::string body = in.ConsumeRemainingBytesAsString();

  order(body.substr(0, 64), b, c);
  (void)Updater::keysFrom(body);

  lumeda::JsonNode root;
  try {
    root = lumeda::Json::parse(body);
  } catch (const lumeda::JsonParseError&) {
    return 0;
  }
  if (lumeda::Json::isMissing(root)) return 0;
  notes(lumeda::str(root, "changelog"), width);
  try {
    Offer offer = Updater::offerOf(root);
    order(offer.version, b, c);
    notes(offer.changelog, width);
    static const std::vector<lumeda::ReleaseKey> keys = Updater::releaseKeys();
    check(!Updater::verified(body, offer.file.signature, keys));
    check(!Updater::verified(offer.file.fileName, offer.file.signature, keys));
  } catch (const lumeda::LumedaException& e) {
    check(missingSentence(e.what()));
  }
  return 0;
}
