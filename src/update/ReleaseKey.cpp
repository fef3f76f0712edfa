#include "update/ReleaseKey.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/Base64.h"

namespace lumeda {

std::optional<std::string> ReleaseKey::strictBase64(std::string_view text) {
  return Base64::decode(text);
}

std::string ReleaseKey::mimeBase64(std::string_view text) {
  std::string run;
  for (char c : text) {
    if (c == '=') break;  // padding ends the data
    bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                    c == '+' || c == '/';
    if (alphabet) run.push_back(c);
  }
  // A lone trailing character carries no whole byte: it is dropped.
  if (run.size() % 4 == 1) run.pop_back();
  return Base64::decode(run).value_or(std::string());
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
