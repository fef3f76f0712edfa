#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "update/Download.h"
#include "update/ReleaseHttp.h"
#include "update/Updater.h"
#include "update/Versions.h"

namespace lumeda {

namespace {

constexpr std::string_view kUnchanged = " Nothing was changed.";

[[noreturn]] void downloadFailed(std::string_view description) {
  throw LumedaException("The download failed: " + std::string(description) + "." +
                        std::string(kUnchanged));
}

std::string sha256Of(const Download& download) {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) {
    throw std::runtime_error("SHA-256 is not available");
  }
  download.read(Updater::CHUNK, [&](std::string_view piece) {
    EVP_DigestUpdate(ctx.get(), piece.data(), piece.size());
  });
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &length);
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out.push_back(hex[digest[i] >> 4]);
    out.push_back(hex[digest[i] & 0x0f]);
  }
  return out;
}

// The nine permission bits of the target; rwxr-xr-x when they cannot be read.
mode_t permissionsOf(const std::filesystem::path& target) {
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) return 0755;
  return st.st_mode & 0777;
}

[[noreturn]] void systemFailure(const std::filesystem::path& path) {
  throw std::system_error(errno, std::generic_category(), path.string());
}

}  // namespace

std::filesystem::path Updater::install(const Offer& offer, const Progress& progress) const {
  if (!installed_) throw LumedaException(std::string(NOT_INSTALLED));
  const std::string version = Text::safe(offer.version);
  if (Versions::compare(offer.version, current_) < 1) {
    throw LumedaException("Lumeda Shell " + version + " is not newer than " + current_ +
                          "; nothing was changed.");
  }
  const std::string& platform = installed_->platform;
  if (offer.file.platform != platform) {
    throw LumedaException("The update offered is for " + Text::safe(offer.file.platform) +
                          ", not " + platform + "; nothing was changed.");
  }
  const std::filesystem::path& target = installed_->path;
  const std::filesystem::path directory = target.parent_path();
  if (directory.empty() || target.filename().empty()) {
    throw LumedaException("Cannot tell which directory " + target.string() + " is in.");
  }
  if (::faccessat(AT_FDCWD, directory.c_str(), W_OK, AT_EACCESS) != 0) {
    throw LumedaException(directory.string() +
                          " cannot be written to by you, so the update cannot be put there. Run "
                          "the installer again, or update it the way it was installed.");
  }
  Download download(downloadPath(target));
  struct Cleanup {
    const std::filesystem::path& path;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove(path, ignored);
    }
  } cleanup{download.path()};
  fetch(offer.file, download, progress);
  check(offer.file, download);
  putInPlace(download, target);
  return target;
}

void Updater::fetch(const OfferedFile& file, Download& download, const Progress& progress) const {
  int64_t written = 0;
  try {
    ReleaseHttp(caFile_, "LumedaShell/" + current_)
        .get(
            file.downloadUrl, DOWNLOAD_TIMEOUT,
            [&](int status, const HttpTransfer::Headers&) {
              if (status != 200) {
                throw LumedaException("The download answered " + std::to_string(status) + "." +
                                      std::string(kUnchanged));
              }
              download.create();
            },
            [&](std::string_view bytes) {
              // `written` never passes the size offered, so this cannot overflow.
              if (static_cast<int64_t>(bytes.size()) > file.size - written) {
                throw LumedaException("The download is longer than the " +
                                      std::to_string(file.size) + " bytes offered." +
                                      std::string(kUnchanged));
              }
              written += static_cast<int64_t>(bytes.size());
              download.write(bytes);
              if (progress) progress(written, file.size);
            });
  } catch (const ReleaseHttp::Failure& failure) {
    downloadFailed(failure.description);
  } catch (const std::system_error& failure) {
    downloadFailed(failure.what());
  }
  // A body that never started leaves no file to check.
  if (!download.created()) downloadFailed("nothing was received");
}

void Updater::check(const OfferedFile& file, Download& download) const {
  int64_t actual = download.size();
  if (actual != file.size) {
    throw LumedaException("The download is " + std::to_string(actual) + " bytes, not the " +
                          std::to_string(file.size) + " offered." + std::string(kUnchanged));
  }
  if (sha256Of(download) != Text::lower(file.sha256)) {
    throw LumedaException("The download's sha256 is not the one offered." +
                          std::string(kUnchanged));
  }
  bool signedByUs =
      download.mapped([&](std::string_view bytes) { return verified(bytes, file.signature, keys_); });
  if (!signedByUs) {
    throw LumedaException(
        "The download is not signed by Lumeda's release key, so it was not installed." +
        std::string(kUnchanged));
  }
}

void Updater::putInPlace(Download& download, const std::filesystem::path& target) const {
  if (!windows_) {
    mode_t mode = permissionsOf(target);
    if (files.chmod(download.fd(), mode) != 0) {
      throw LumedaException("The new version could not be given the permissions of " +
                            target.string() + " (" + std::strerror(errno) + ")." +
                            std::string(kUnchanged));
    }
  }
  download.flush();
  // Only the file that was checked may go into place.
  if (!download.inPlace()) downloadFailed(download.path().string() + " was replaced meanwhile");
  if (!windows_) {
    if (files.move(download.path(), target) != 0) systemFailure(target);
    return;
  }
  const std::filesystem::path old = aside(target);
  std::error_code ignored;
  std::filesystem::remove(old, ignored);
  if (files.move(target, old) != 0) systemFailure(target);
  if (files.move(download.path(), target) != 0) {
    std::string reason = std::strerror(errno);
    if (files.move(old, target) != 0) systemFailure(old);
    throw LumedaException("The new version could not be moved into place (" + reason + ")." +
                          std::string(kUnchanged));
  }
}

}  // namespace lumeda
