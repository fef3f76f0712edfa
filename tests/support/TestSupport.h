#pragma once
// Small helpers for tests: a temporary folder removed at the end, a scoped
// environment variable, reading and writing whole files, a check that a
// server's answer was taken as malformed, and the sentence a call refused with.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "base/LumedaException.h"

namespace lumeda::test {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Sets (or with nullopt unsets) a variable and puts the old value back.
class EnvGuard {
 public:
  EnvGuard(std::string name, std::optional<std::string> value);
  ~EnvGuard();
  EnvGuard(const EnvGuard&) = delete;
  EnvGuard& operator=(const EnvGuard&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string readFile(const std::filesystem::path& p);
// Live (not zombie) processes whose command line is exactly these words.
std::vector<pid_t> processesRunning(const std::vector<std::string>& words);
// Compiles the locale `name` (such as "de_DE") with UTF-8 into `dir`, as
// `dir`/`name`.UTF-8, for LOCPATH; false when localedef is missing or fails.
bool compileLocale(const std::filesystem::path& dir, const std::string& name);
void writeFile(const std::filesystem::path& p, const std::string& content);
// How many threads of this process carry the name (as the system keeps it:
// its first 15 characters).
size_t threadsNamed(std::string_view name);
// Whether `pid` is a child of this process that ended and was not collected.
bool zombieChild(pid_t pid);

// Expects `f` to fail with a general error for a malformed answer, never with
// a sentence for the person.
template <class F>
void expectMalformed(F&& f) {
  try {
    f();
    ADD_FAILURE() << "no failure";
  } catch (const LumedaException& e) {
    ADD_FAILURE() << "a LumedaException: " << e.what();
  } catch (const MalformedAnswer&) {
  }
}

// The sentence `f` refused with for the person, or "(no refusal)".
template <class F>
std::string refusal(F&& f) {
  try {
    f();
  } catch (const LumedaException& e) {
    return e.message();
  }
  return "(no refusal)";
}

}  // namespace lumeda::test
