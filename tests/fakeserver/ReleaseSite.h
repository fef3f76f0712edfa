#pragma once
// A release site on a fake server: the check at /api/clients/shell/latest
// answers what a test sets (an offer, "no-release" or "no-platform", a
// failure with a message, a body that is no JSON, late), and files are served
// under their paths with knobs that spoil them: a flipped byte, cut short,
// lengthened, missing, or redirected elsewhere. It also makes and signs
// releases with the openssl tool, the way a release is signed.

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "FakeServer.h"

namespace lumeda::fake {

class ReleaseSite {
 public:
  static constexpr std::string_view CHECK_PATH = "/api/clients/shell/latest";

  explicit ReleaseSite(FakeServer& server);

  // ---- the check ----
  void offer(Json document);
  void noRelease();
  void noPlatform();
  void fail(int status, std::optional<std::string> message);
  void notJson(int status, std::string body);
  void late(std::chrono::milliseconds delay);

  // ---- files ----
  void serve(std::string path, std::string bytes);
  void flip(const std::string& path, size_t offset);
  void cut(const std::string& path, size_t bytes);
  void lengthen(const std::string& path, size_t bytes);
  void missing(const std::string& path);
  void redirect(const std::string& path, std::string to);
  std::string url(const std::string& path) const { return server_.url() + path; }

  // An offer of `bytes` at `path` on this site, written out field by field:
  // its size and sha256 from the bytes, the given signature (Base64).
  Json offerOf(std::string version, const std::string& path, const std::string& bytes,
               std::string signature, std::string platform = "linux-x64") const;

  // ---- signing, as a release is signed ----
  // A fresh Ed25519 private key in PEM at `path`; its public half beside it
  // as `path` + ".pub".
  static void makeKey(const std::filesystem::path& path);
  // The Base64 signature of `bytes` made with `openssl pkeyutl -sign -rawin`.
  static std::string sign(const std::filesystem::path& privateKey, const std::string& bytes);
  static std::string sha256(const std::string& bytes);
  static std::string base64(const std::string& bytes);

 private:
  struct File {
    std::string bytes;
    std::optional<size_t> flip;
    size_t cut = 0;
    size_t lengthen = 0;
    bool missing = false;
    std::optional<std::string> redirect;
  };
  FakeServer& server_;
  mutable std::mutex lock_;
  Answer check_;
  std::chrono::milliseconds late_{0};
  std::map<std::string, File> files_;
  // Last, so that it goes first.
  HandlerGuard guard_;
};

}  // namespace lumeda::fake
