#include "support/TestSupport.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace lumeda::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "lumeda-test-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

EnvGuard::EnvGuard(std::string name, std::optional<std::string> value) : name_(std::move(name)) {
  if (const char* v = std::getenv(name_.c_str())) old_ = v;
  if (value)
    setenv(name_.c_str(), value->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

EnvGuard::~EnvGuard() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool compileLocale(const std::filesystem::path& dir, const std::string& name) {
  std::string command = "localedef -i " + name + " -f UTF-8 '" + (dir / (name + ".UTF-8")).string() +
                        "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void writeFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

size_t threadsNamed(std::string_view name) {
  const std::string wanted = std::string(name.substr(0, 15)) + "\n";
  size_t n = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
    if (readFile(task.path() / "comm") == wanted) ++n;
  return n;
}

bool zombieChild(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(") ");
  if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z')
    return false;
  // The parent's number follows the state letter.
  return std::stol(stat.substr(close + 4)) == ::getpid();
}

std::vector<pid_t> processesRunning(const std::vector<std::string>& words) {
  std::string wanted;
  for (const std::string& w : words) wanted += w + '\0';
  std::vector<pid_t> out;
  std::error_code ec;
  for (const std::filesystem::directory_entry& e : std::filesystem::directory_iterator("/proc", ec)) {
    std::string name = e.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    if (readFile(e.path() / "cmdline") != wanted) continue;
    std::string stat = readFile(e.path() / "stat");
    size_t close = stat.rfind(") ");
    if (close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z') continue;
    out.push_back(static_cast<pid_t>(std::stol(name)));
  }
  return out;
}

}  // namespace lumeda::test
