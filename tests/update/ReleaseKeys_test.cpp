// Release keys read from PEM text, and signatures checked against them.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include "base/Text.h"
#include "fakeserver/ReleaseSite.h"
#include "support/TestSupport.h"
#include "update/Updater.h"

namespace lumeda {
namespace {

using fake::ReleaseSite;
namespace fs = std::filesystem;

std::string pemBlock(const std::string& der, const std::string& eol) {
  std::string b64 = ReleaseSite::base64(der);
  std::string out = "-----BEGIN PUBLIC KEY-----" + eol;
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + eol;
  return out + "-----END PUBLIC KEY-----" + eol;
}

// A P-256 public key: a well-formed block that holds no Ed25519 key.
std::string ecPublicDer() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  unsigned char* der = nullptr;
  int n = i2d_PUBKEY(key, &der);
  std::string out(reinterpret_cast<char*>(der), static_cast<size_t>(n));
  OPENSSL_free(der);
  EVP_PKEY_free(key);
  return out;
}

struct Keys : ::testing::Test {
  test::TempDir dir;
  fs::path ours = LUMEDA_TEST_PRIVATE_KEY;
  fs::path other = dir / "other.pem";
  std::string oursPem = test::readFile(LUMEDA_TEST_PUBLIC_KEYS);
  std::string otherPem;

  void SetUp() override {
    ReleaseSite::makeKey(other);
    otherPem = test::readFile(other.string() + ".pub");
  }
};

TEST_F(Keys, CrlfAndLfReadAlike) {
  std::vector<ReleaseKey> lf = Updater::keysFrom(oursPem);
  std::vector<ReleaseKey> crlf = Updater::keysFrom(Text::replaceAll(oursPem, "\n", "\r\n"));
  ASSERT_EQ(lf.size(), 1u);
  EXPECT_EQ(lf, crlf);
  EXPECT_EQ(lf[0].raw().size(), 32u);
}

TEST_F(Keys, BlocksInOrderOthersSkipped) {
  std::vector<ReleaseKey> mine = Updater::keysFrom(oursPem);
  std::vector<ReleaseKey> theirs = Updater::keysFrom(otherPem);
  ASSERT_EQ(mine.size(), 1u);
  ASSERT_EQ(theirs.size(), 1u);
  const std::string text = "Release keys of the Shell\n" + otherPem + "between\n" +
                           pemBlock(ecPublicDer(), "\n") +
                           "-----BEGIN PUBLIC KEY-----\nbm90IGEga2V5\n-----END PUBLIC KEY-----\n" +
                           "-----BEGIN PUBLIC KEY-----\nAB-CD\n-----END PUBLIC KEY-----\n" +
                           oursPem + "-----BEGIN PUBLIC KEY-----\n";
  std::vector<ReleaseKey> keys = Updater::keysFrom(text);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], theirs[0]);
  EXPECT_EQ(keys[1], mine[0]);
  EXPECT_TRUE(Updater::keysFrom("").empty());
  EXPECT_TRUE(Updater::keysFrom(pemBlock(ecPublicDer(), "\r\n")).empty());
}

TEST_F(Keys, TheCarriedFileHoldsOneKeyInItsLayout) {
  std::vector<ReleaseKey> carried = Updater::releaseKeys();
  ASSERT_EQ(carried.size(), 1u);
  std::string file = test::readFile(fs::path(LUMEDA_SOURCE_DIR) / "resources/release-keys.pem");
  EXPECT_EQ(file.size(), 116u);
  EXPECT_EQ(Text::split(file, '\n').size(), 4u);  // three lines, each ending in CR LF
  EXPECT_EQ(Text::replaceAll(file, "\r\n", "").find('\n'), std::string::npos);
  EXPECT_EQ(Updater::keysFrom(file), carried);
}

TEST_F(Keys, VerifiedSignatures) {
  const std::string bytes = "#!/bin/sh\necho new build\n";
  const std::string good = ReleaseSite::sign(ours, bytes);
  const std::string foreign = ReleaseSite::sign(other, bytes);
  std::string raw = *ReleaseKey::strictBase64(good);
  const std::vector<ReleaseKey> mine = Updater::keysFrom(oursPem);
  const std::vector<ReleaseKey> both = Updater::keysFrom(otherPem + oursPem);
  ASSERT_EQ(both.size(), 2u);
  std::string unpadded = good;
  while (unpadded.back() == '=') unpadded.pop_back();
  struct Row {
    const char* name;
    std::string bytes;
    std::string signature;
    std::vector<ReleaseKey> keys;
    bool verified;
  };
  const std::vector<Row> rows = {
      {"valid", bytes, good, mine, true},
      {"signed with the second of two keys", bytes, good, both, true},
      {"blanks and line breaks around", bytes, " \r\n" + good + "\n\t ", mine, true},
      {"padding left out", bytes, unpadded, mine, true},
      {"a line break inside", bytes, good.substr(0, 40) + "\n" + good.substr(40), mine, false},
      {"63 bytes", bytes, ReleaseSite::base64(raw.substr(0, 63)), mine, false},
      {"65 bytes", bytes, ReleaseSite::base64(raw + "x"), mine, false},
      {"another key's signature", bytes, foreign, mine, false},
      {"no keys", bytes, good, {}, false},
      {"other bytes", bytes + " ", good, mine, false},
      {"not Base64", bytes, "@" + good.substr(1), mine, false},
      {"empty", bytes, "", mine, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Updater::verified(row.bytes, row.signature, row.keys), row.verified);
  }
}

TEST(StrictBase64, RefusesWhatAStrictDecoderMust) {
  struct Row {
    std::string text;
    std::optional<std::string> bytes;
  };
  const std::vector<Row> rows = {
      {"", ""},          {"TWFu", "Man"},     {"TWE=", "Ma"},     {"TWE", "Ma"},
      {"TQ==", "M"},     {"TQ", "M"},         {"TQ=", std::nullopt}, {"T", std::nullopt},
      {"TWFu\n", std::nullopt}, {"TW Fu", std::nullopt}, {"TQ===", std::nullopt},
      {"=TWF", std::nullopt},   {"TW=u", std::nullopt},  {"TWFu-_", std::nullopt},
      {"+/+/", std::string("\xfb\xff\xbf", 3)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ReleaseKey::strictBase64(row.text), row.bytes);
  }
}

}  // namespace
}  // namespace lumeda
