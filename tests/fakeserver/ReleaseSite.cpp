#include "ReleaseSite.h"

#include <openssl/evp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumeda::fake {

namespace {

void run(const std::vector<std::string>& argv) {
  // Built before the fork: the child of a threaded process may not allocate
  // (another thread may have held the allocator's lock at the fork).
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error(argv[0] + " " + argv[1] + " failed");
  }
}

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

ReleaseSite::ReleaseSite(FakeServer& server) : server_(server) {
  noRelease();
  guard_.on(server_, "GET", std::string(CHECK_PATH), [this](const LoggedRequest&) {
    std::lock_guard lock(lock_);
    Answer answer = check_;
    answer.delay = late_;
    return answer;
  });
  guard_.on(server_, "GET", "^/files/.*", [this](const LoggedRequest& request) {
    std::lock_guard lock(lock_);
    auto it = files_.find(request.path);
    if (it == files_.end() || it->second.missing) return Answer::empty(404);
    const File& f = it->second;
    if (f.redirect) {
      Answer moved = Answer::empty(302);
      moved.headers.emplace_back("Location", *f.redirect);
      return moved;
    }
    std::string bytes = f.bytes;
    if (f.flip && *f.flip < bytes.size()) bytes[*f.flip] = static_cast<char>(bytes[*f.flip] ^ 0x01);
    bytes.resize(bytes.size() - std::min(f.cut, bytes.size()));
    bytes.append(f.lengthen, 'x');
    return Answer::text(std::move(bytes), "application/octet-stream");
  });
}

void ReleaseSite::offer(Json document) {
  std::lock_guard lock(lock_);
  check_ = Answer::json(document);
}

void ReleaseSite::noRelease() {
  std::lock_guard lock(lock_);
  check_ = Answer::json(Json{{"error", "no-release"}}, 404);
}

void ReleaseSite::noPlatform() {
  std::lock_guard lock(lock_);
  check_ = Answer::json(Json{{"error", "no-platform"}}, 404);
}

void ReleaseSite::fail(int status, std::optional<std::string> message) {
  Json body = Json::object();
  body["error"] = "internal";
  if (message) body["message"] = *message;
  std::lock_guard lock(lock_);
  check_ = Answer::json(body, status);
}

void ReleaseSite::notJson(int status, std::string body) {
  std::lock_guard lock(lock_);
  check_ = Answer::text(std::move(body), "text/html", status);
}

void ReleaseSite::late(std::chrono::milliseconds delay) {
  std::lock_guard lock(lock_);
  late_ = delay;
}

void ReleaseSite::serve(std::string path, std::string bytes) {
  std::lock_guard lock(lock_);
  File file;
  file.bytes = std::move(bytes);
  files_[std::move(path)] = std::move(file);
}

void ReleaseSite::flip(const std::string& path, size_t offset) {
  std::lock_guard lock(lock_);
  files_[path].flip = offset;
}

void ReleaseSite::cut(const std::string& path, size_t bytes) {
  std::lock_guard lock(lock_);
  files_[path].cut = bytes;
}

void ReleaseSite::lengthen(const std::string& path, size_t bytes) {
  std::lock_guard lock(lock_);
  files_[path].lengthen = bytes;
}

void ReleaseSite::missing(const std::string& path) {
  std::lock_guard lock(lock_);
  files_[path].missing = true;
}

void ReleaseSite::redirect(const std::string& path, std::string to) {
  std::lock_guard lock(lock_);
  files_[path].redirect = std::move(to);
}

Json ReleaseSite::offerOf(std::string version, const std::string& path, const std::string& bytes,
                          std::string signature, std::string platform) const {
  Json file = Json::object();
  file["platform"] = std::move(platform);
  file["fileName"] = "lumeda";
  file["downloadUrl"] = url(path);
  file["sha256"] = sha256(bytes);
  file["size"] = bytes.size();
  file["signature"] = std::move(signature);
  Json offer = Json::object();
  offer["version"] = std::move(version);
  offer["publishedAt"] = "2025-06-01T09:30:00Z";
  offer["changelog"] = "## What is new\n\n- Faster start\n- Fewer surprises\n";
  offer["file"] = std::move(file);
  return offer;
}

void ReleaseSite::makeKey(const std::filesystem::path& path) {
  run({"openssl", "genpkey", "-algorithm", "ed25519", "-out", path.string()});
  run({"openssl", "pkey", "-in", path.string(), "-pubout", "-out", path.string() + ".pub"});
}

std::string ReleaseSite::sign(const std::filesystem::path& privateKey, const std::string& bytes) {
  char pattern[] = "/tmp/lumeda-release-XXXXXX";
  if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
  std::filesystem::path dir(pattern);
  {
    std::ofstream out(dir / "file", std::ios::binary);
    out << bytes;
  }
  run({"openssl", "pkeyutl", "-sign", "-rawin", "-inkey", privateKey.string(), "-in",
       (dir / "file").string(), "-out", (dir / "sig").string()});
  std::string signature = slurp(dir / "sig");
  std::filesystem::remove_all(dir);
  return base64(signature);
}

std::string ReleaseSite::sha256(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string out;
  char two[3];
  for (unsigned int i = 0; i < length; ++i) {
    std::snprintf(two, sizeof two, "%02x", digest[i]);
    out += two;
  }
  return out;
}

std::string ReleaseSite::base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace lumeda::fake
