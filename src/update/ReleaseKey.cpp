#include "update/ReleaseKey.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/Base64.h"

namespace lumeda {

namespace {

// The value of a Base64 character, or -1.
int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes a run of alphabet characters; nothing when its length leaves a
// lone character (which carries no whole byte).
std::optional<std::string> decodeRun(std::string_view run) {
  if (run.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(run.size() / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (char c : run) {
    acc = (acc << 6) | static_cast<uint32_t>(sextet(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xff));
    }
  }
  return out;
}

}  // namespace

std::optional<std::string> ReleaseKey::strictBase64(std::string_view text) {
  return Base64::decode(text);
}

std::string ReleaseKey::mimeBase64(std::string_view text) {
  std::string run;
  for (char c : text) {
    if (c == '=') break;  // padding ends the data
    if (sextet(c) >= 0) run.push_back(c);
  }
  // A lone trailing character carries no whole byte: it is dropped.
  if (run.size() % 4 == 1) run.pop_back();
  return decodeRun(run).value_or(std::string());
}

std::optional<ReleaseKey> ReleaseKey::fromSpki(std::string_view der) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
  EVP_PKEY* key = d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size()));
  if (!key) return std::nullopt;
  std::shared_ptr<evp_pkey_st> owned(key, EVP_PKEY_free);
  // Trailing bytes after the structure make it something other than one key.
  if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return std::nullopt;
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_ED25519) return std::nullopt;
  return ReleaseKey(std::move(owned));
}

bool ReleaseKey::verifies(std::string_view bytes, std::string_view signature) const {
  if (!key_) return false;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  if (!ctx) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> owned(ctx, EVP_MD_CTX_free);
  // Ed25519 takes no digest: the whole message is verified in one call.
  if (EVP_DigestVerifyInit(ctx, nullptr, nullptr, nullptr, key_.get()) != 1) return false;
  return EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                          bytes.size()) == 1;
}

std::string ReleaseKey::raw() const {
  if (!key_) return {};
  size_t length = 0;
  if (EVP_PKEY_get_raw_public_key(key_.get(), nullptr, &length) != 1) return {};
  std::string out(length, '\0');
  if (EVP_PKEY_get_raw_public_key(key_.get(), reinterpret_cast<unsigned char*>(out.data()),
                                  &length) != 1)
    return {};
  out.resize(length);
  return out;
}

}  // namespace lumeda
