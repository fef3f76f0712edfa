#include "update/Updater.h"

#include <sys/stat.h>
#include <sys/utsname.h>

#include <cstdio>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "base/Version.h"
#include "client/LumedaClient.h"
#include "update/ReleaseHttp.h"

namespace lumeda {

extern const std::string_view kReleaseSite;

namespace {

std::optional<std::filesystem::path> ownExecutable() {
  std::error_code ec;
  std::filesystem::path real = std::filesystem::canonical("/proc/self/exe", ec);
  if (ec || !std::filesystem::is_regular_file(real, ec) || ec) return std::nullopt;
  return real;
}

std::string machine() {
  struct utsname u {};
  if (::uname(&u) != 0) return "";
  return u.machine;
}

// A present, non-null value as text: a string as it is, anything else as
// its JSON text.
std::optional<std::string> text(const JsonNode* node, std::string_view key) { return str(node, key); }

[[noreturn]] void missing(std::string_view key) {
  throw LumedaException("The update answer has no " + std::string(key) + ".");
}

std::string required(const JsonNode* node, std::string_view key) {
  std::optional<std::string> value = text(node, key);
  if (!value) missing(key);
  return *value;
}

}  // namespace

const std::string& Updater::SITE() {
  static const std::string site(kReleaseSite);
  return site;
}

Updater::Updater()
    : Updater(siteUrl(Platform::environment()), installed(), Version::VERSION(), releaseKeys(),
              Platform::isWindows()) {}

Updater::Updater(std::string site, std::optional<Installed> installed, std::string current,
                 std::vector<ReleaseKey> keys, bool windows,
                 std::optional<std::filesystem::path> caFile)
    : files{[](int fd, mode_t mode) { return ::fchmod(fd, mode); },
            [](const std::filesystem::path& from, const std::filesystem::path& to) {
              return std::rename(from.c_str(), to.c_str());
            }},
      site_(std::move(site)),
      installed_(std::move(installed)),
      current_(std::move(current)),
      keys_(std::move(keys)),
      windows_(windows),
      caFile_(std::move(caFile)) {}

std::string Updater::siteUrl(const Platform::Env& env) {
  auto it = env.find("LUMEDA_SHELL_UPDATE_URL");
  if (it == env.end()) return SITE();
  std::string site = it->second;
  while (!site.empty() && site.back() == '/') site.pop_back();
  if (Text::isBlank(site)) return SITE();
  return site;
}

bool Updater::checksOff(const Config& config, const Platform::Env& env) {
  if (!config.updates) return true;
  auto it = env.find("LUMEDA_SHELL_UPDATES");
  if (it == env.end()) return false;
  std::string value = Text::lower(Text::trim(it->second));
  return value == "off" || value == "false" || value == "0" || value == "no";
}

std::optional<Installed> Updater::installed(std::string_view os, std::string_view arch) {
  try {
    std::string a = Text::lower(arch);
    if (a != "amd64" && a != "x86_64" && a != "x64") return std::nullopt;
    std::string platform;
    std::string name = Text::lower(os);
    if (Platform::isWindows(os))
      platform = "windows-x64";
    else if (name.starts_with("linux"))
      platform = "linux-x64";
    else
      return std::nullopt;
    std::optional<std::filesystem::path> path = ownExecutable();
    if (!path) return std::nullopt;
    return Installed{platform, *path};
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<Installed> Updater::installed() { return installed(Platform::osName(), machine()); }

Offer Updater::offerOf(const JsonNode& root) {
  const JsonNode* file = member(root, "file");
  if (!file || file->is_null()) throw LumedaException("The update answer names no file.");
  Offer offer;
  offer.version = required(&root, "version");
  offer.publishedAt = text(&root, "publishedAt");
  offer.changelog = text(&root, "changelog");
  offer.file.platform = required(file, "platform");
  offer.file.fileName = required(file, "fileName");
  offer.file.downloadUrl = required(file, "downloadUrl");
  offer.file.sha256 = required(file, "sha256");
  // longOf takes numbers only, cuts fractions and saturates past 64 bits.
  std::optional<int64_t> size = longOf(file, "size");
  if (!size) missing("size");
  offer.file.size = *size;
  offer.file.signature = required(file, "signature");
  const JsonNode* withdrawn = member(root, "withdrawnCurrent");
  if (withdrawn && withdrawn->is_object()) {
    offer.withdrawnCurrent = text(withdrawn, "reason").value_or("no reason given");
  }
  return offer;
}

Offer Updater::latest() const {
  if (!installed_) throw LumedaException(std::string(NOT_INSTALLED));
  const std::string url = site_ + "/api/clients/shell/latest?platform=" + installed_->platform +
                          "&current=" + LumedaClient::encode(current_);
  int status = 0;
  std::string body;
  try {
    ReleaseHttp(caFile_, "LumedaShell/" + current_)
        .get(
            url, CHECK_TIMEOUT, [&](int s, const HttpTransfer::Headers&) { status = s; },
            [&](std::string_view bytes) { body.append(bytes); }, {"Accept: application/json"});
  } catch (const ReleaseHttp::Failure& failure) {
    throw LumedaException("Could not reach " + site_ + " to look for an update: " +
                          failure.description + ".");
  }
  std::optional<JsonNode> document;
  try {
    JsonNode parsed = Json::parse(body);
    if (!Json::isMissing(parsed)) document = std::move(parsed);
  } catch (const JsonParseError&) {
    // Not JSON: the status decides what is said.
  }
  std::optional<std::string> error = document ? str(*document, "error") : std::nullopt;
  if (status == 404 && error == "no-release") {
    throw LumedaException("Nothing of Lumeda Shell has been published on " + site_ + " yet.");
  }
  if (status == 404 && error == "no-platform") {
    throw LumedaException("The newest release has no file for " + installed_->platform + ".");
  }
  if (status != 200 || !document) {
    std::optional<std::string> message = document ? str(*document, "message") : std::nullopt;
    throw LumedaException(site_ + " answered " + std::to_string(status) +
                          " when asked for an update" +
                          (message ? ": " + Text::safe(*message) : "."));
  }
  return offerOf(*document);
}

std::filesystem::path Updater::aside(const std::filesystem::path& target) {
  std::filesystem::path old = target;
  old += ".old";
  return old;
}

std::filesystem::path Updater::downloadPath(const std::filesystem::path& target) {
  return target.parent_path() / ("." + target.filename().string() + ".download");
}

void Updater::tidy(const std::optional<Installed>& installed) noexcept {
  if (!installed) return;
  try {
    std::error_code ignored;
    std::filesystem::remove(aside(installed->path), ignored);
  } catch (...) {
    // Tidying must never stand in the way of starting.
  }
}

}  // namespace lumeda
