#include "clipboard/PastedPaths.h"

#include <sys/stat.h>

#include "base/FileUri.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "config/ConfigPaths.h"

namespace lumeda {

namespace {

const Regex& pathStart() {
  static const Regex pattern(R"(^(/|~[/\\]|~$|\./|\.\./|[A-Za-z]:[\\/]|\\\\|file://))");
  return pattern;
}

const Regex& windowsWord() {
  static const Regex pattern(R"(^[A-Za-z]:\\|^\\\\)");
  return pattern;
}

}  // namespace

std::string PastedPaths::unquote(std::string_view text) {
  if (text.size() >= 2 && ((text.front() == '"' && text.back() == '"') ||
                           (text.front() == '\'' && text.back() == '\'')))
    return std::string(text.substr(1, text.size() - 2));
  return std::string(text);
}

std::optional<std::string> PastedPaths::clean(std::string_view token, const std::string& home) {
  if (!pathStart().matchAt(token)) return std::nullopt;
  if (token.starts_with("file://")) return FileUri::localPath(token);
  if (token == "~") return home;
  if (token.starts_with("~/") || token.starts_with("~\\")) return home + std::string(token.substr(1));
  return std::string(token);
}

std::optional<std::vector<std::string>> PastedPaths::tokens(std::string_view line) {
  std::vector<std::string> out;
  std::string word;
  bool begun = false;
  char quote = 0;
  size_t pos = 0;
  while (pos < line.size()) {
    size_t start = pos;
    char32_t cp = Text::decode(line, pos);
    std::string_view one = line.substr(start, pos - start);
    if (quote) {
      if (cp == static_cast<char32_t>(quote))
        quote = 0;
      else
        word += one;
      continue;
    }
    if (cp == '"' || cp == '\'') {
      quote = static_cast<char>(cp);
      begun = true;
    } else if (cp == '\\') {
      begun = true;
      if (pos >= line.size()) {
        word += '\\';
      } else if (windowsWord().matchAt(word) || (word.size() == 2 && word[1] == ':')) {
        word += '\\';
      } else if (word.empty() && line[pos] == '\\') {
        word += "\\\\";
        ++pos;
      } else {
        size_t next = pos;
        Text::decode(line, next);
        word += line.substr(pos, next - pos);
        pos = next;
      }
    } else if (Text::isBreakingSpace(cp)) {
      if (begun) out.push_back(word);
      word.clear();
      begun = false;
    } else {
      word += one;
      begun = true;
    }
  }
  if (quote) return std::nullopt;
  if (begun) out.push_back(word);
  return out;
}

std::optional<std::vector<std::string>> PastedPaths::detect(std::string_view line,
                                                            const std::string& home,
                                                            const Exists& exists) {
  const Exists& test = exists ? exists : Exists(isRegularFile);
  std::string trimmed = Text::trim(line);
  if (trimmed.empty() || trimmed.find('\n') != std::string::npos) return std::nullopt;
  if (auto whole = clean(unquote(trimmed), home); whole && test(*whole))
    return std::vector<std::string>{*whole};
  auto words = tokens(trimmed);
  if (!words || words->empty()) return std::nullopt;
  std::vector<std::string> paths;
  for (const std::string& w : *words) {
    auto path = clean(w, home);
    if (!path) return std::nullopt;
    paths.push_back(*path);
  }
  for (const std::string& p : paths)
    if (!test(p)) return std::nullopt;
  return paths;
}

std::optional<std::vector<std::string>> PastedPaths::detect(std::string_view line) {
  return detect(line, ConfigPaths::home().string());
}

bool PastedPaths::isRegularFile(const std::string& path) {
  struct stat st {};
  return !path.empty() && path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

}  // namespace lumeda
