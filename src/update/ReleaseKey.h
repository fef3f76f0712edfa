#pragma once
// One Ed25519 release public key, and the reading of the PEM text and the
// Base64 signatures that carry keys and signatures.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct evp_pkey_st;

namespace lumeda {

class ReleaseKey {
 public:
  // The key of a DER SubjectPublicKeyInfo; nothing when it holds no Ed25519 key.
  static std::optional<ReleaseKey> fromSpki(std::string_view der);

  // Pure Ed25519 over all of `bytes`; false for any failure.
  bool verifies(std::string_view bytes, std::string_view signature) const;
  // The 32 bytes of the public key.
  std::string raw() const;

  bool operator==(const ReleaseKey& other) const { return raw() == other.raw(); }

  // Strict standard Base64 (RFC 4648 alphabet, padding optional): nothing for
  // any other character, a line break included, or a misplaced padding.
  static std::optional<std::string> strictBase64(std::string_view text);
  // MIME Base64: characters outside the alphabet are skipped.
  static std::string mimeBase64(std::string_view text);

 private:
  explicit ReleaseKey(std::shared_ptr<evp_pkey_st> key) : key_(std::move(key)) {}
  std::shared_ptr<evp_pkey_st> key_;
};

}  // namespace lumeda
