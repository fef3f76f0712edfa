#include "session/Trace.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <memory>

#include "base/Background.h"
#include "base/Text.h"

namespace lumeda {

namespace {

const std::optional<std::string>& traceFile() {
  static const std::optional<std::string> file = [] {
    const char* value = std::getenv(std::string(Trace::VARIABLE).c_str());
    Platform::Env env;
    if (value) env.emplace(std::string(Trace::VARIABLE), value);
    return Trace::fileFrom(env);
  }();
  return file;
}

std::atomic<std::shared_ptr<const std::string>>& redirected() {
  static std::atomic<std::shared_ptr<const std::string>> file;
  return file;
}

}  // namespace

Trace::Redirect::Redirect(std::string file) {
  redirected().store(std::make_shared<const std::string>(std::move(file)));
}

Trace::Redirect::~Redirect() { redirected().store(nullptr); }

std::optional<std::string> Trace::fileFrom(const Platform::Env& env) {
  auto it = env.find(VARIABLE);
  if (it == env.end() || Text::isBlank(it->second)) return std::nullopt;
  return it->second;
}

bool Trace::on() { return redirected().load() || traceFile().has_value(); }

void Trace::log(std::string_view message) {
  if (auto other = redirected().load()) {
    append(*other, message, wallMillis());
    return;
  }
  const auto& file = traceFile();
  if (!file) return;
  append(*file, message, wallMillis());
}

void Trace::append(const std::string& file, std::string_view message, int64_t millis) {
  try {
    std::string line = std::to_string(millis % 100000) + " [" + ThreadName::get() + "] ";
    line += message;
    line += '\n';
    // Opened and closed for every line; one write keeps lines from threads whole.
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t n = ::write(fd, line.data(), line.size());
    ::close(fd);
  } catch (...) {
    Background::ignoreFailure(std::current_exception());
  }
}

}  // namespace lumeda
