#include "base/Text.h"
#include "update/Updater.h"

namespace lumeda {

extern const std::string_view kReleaseKeysPem;

namespace {
constexpr std::string_view kBegin = "-----BEGIN PUBLIC KEY-----";
constexpr std::string_view kEnd = "-----END PUBLIC KEY-----";
}  // namespace

bool Updater::verified(std::string_view bytes, std::string_view signature,
                       const std::vector<ReleaseKey>& keys) {
  std::optional<std::string> decoded = ReleaseKey::strictBase64(Text::trim(signature));
  if (!decoded || decoded->size() != 64) return false;
  for (const ReleaseKey& key : keys) {
    if (key.verifies(bytes, *decoded)) return true;
  }
  return false;
}

std::vector<ReleaseKey> Updater::keysFrom(std::string_view pem) {
  std::vector<ReleaseKey> keys;
  size_t at = 0;
  while ((at = pem.find(kBegin, at)) != std::string_view::npos) {
    size_t after = at + kBegin.size();
    at = after;
    // Base64 text holds no "-": the next "-" must open the end marker.
    size_t dash = pem.find('-', after);
    if (dash == std::string_view::npos) break;
    if (pem.substr(dash, kEnd.size()) != kEnd) continue;
    size_t close = dash + kEnd.size();
    std::string der = ReleaseKey::mimeBase64(Text::trim(pem.substr(after, dash - after)));
    // A block that holds no Ed25519 key is passed over.
    if (std::optional<ReleaseKey> key = ReleaseKey::fromSpki(der)) keys.push_back(*key);
    at = close;
  }
  return keys;
}

std::vector<ReleaseKey> Updater::releaseKeys() { return keysFrom(kReleaseKeysPem); }

}  // namespace lumeda
