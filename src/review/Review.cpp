#include "review/Review.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>
#include <stdexcept>
#include <system_error>

#include "base/Formats.h"
#include "base/LumedaException.h"
#include "base/NumberStyle.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "localcmd/CommandRunner.h"
#include "proc/Exchange.h"
#include "proc/ProgramPath.h"
#include "render/Links.h"
#include "render/Theme.h"
#include "render/ToolLines.h"

namespace lumeda {

namespace fs = std::filesystem;

const std::string Review::INSTRUCTION =
    "Find real bugs first - correctness, security, data loss, concurrency, error handling - then "
    "risky changes, then cleanups. For each finding give the file and line, its severity "
    "(critical, high, medium or low), what goes wrong and when, and a concrete fix. No style nits "
    "unless asked. Where there is nothing worth fixing, say \"no findings\" plainly rather than "
    "inventing some.";

const std::string Review::VERIFY =
    "The repository is on the person's computer, where you can run commands with terminal_run in "
    "its root. Use read-only commands to check a finding before you report it - git show, git "
    "log, grep, reading files, running the tests. Do not change any file now, and mark anything "
    "that would change files dangerous.";

const std::string Review::FORMAT =
    "End your answer with the findings, one per line, in a fenced block marked findings, like:\n"
    "```findings\n"
    "high | src/Main.kt:42 | The reader is never closed when parsing fails\n"
    "```\n"
    "and with a block holding only the word none where there are no findings.";

const std::string Review::fixMessage =
    "Now apply the fixes for the findings you reported, one at a time, with terminal_run. Mark "
    "every command that changes a file dangerous, so the person approves it. Run the tests "
    "afterwards where there are any, and say what you changed.";

namespace {

// Lines split at LF, CR LF or a lone CR, as the tool lines split them.
std::vector<std::string> lines(std::string_view text) { return ToolLines::splitLines(text); }

std::optional<int32_t> int32Of(std::string_view digits) {
  int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > INT32_MAX) return std::nullopt;
  }
  return static_cast<int32_t>(value);
}

Finding findingOf(const std::string& line) {
  std::vector<std::string> parts;
  for (const std::string& part : Text::split(line, '|')) parts.push_back(Text::trim(part));
  if (parts.size() < 3) return {"note", std::nullopt, std::nullopt, line};

  static const Regex location("^(.*?):(\\d+)(?:[-:]\\d+)?$", Regex::DOTALL);
  Finding finding{Text::lower(parts[0]), std::nullopt, std::nullopt, parts[2]};
  if (auto m = location.search(parts[1])) {
    finding.file = m->str(1);
    finding.line = int32Of(m->group(2));
  } else if (!parts[1].empty()) {
    finding.file = parts[1];
  }
  for (size_t i = 3; i < parts.size(); ++i) finding.summary += " | " + parts[i];
  return finding;
}

std::string severityColour(const std::string& severity) {
  if (severity == "critical" || severity == "high") return "danger";
  if (severity == "medium") return "warning";
  if (severity == "low") return "muted";
  return "text";
}

}  // namespace

std::string Review::grouped(size_t n) {
  return NumberStyle{",", "\3", "."}.whole(static_cast<int64_t>(n));
}

ReviewRequest Review::parse(const std::optional<std::string>& argument) {
  ReviewRequest request;
  std::vector<std::string> others;
  if (argument) {
    for (const std::string& word : Text::words(*argument)) {
      if (word == "--fix") {
        request.fix = true;
      } else {
        others.push_back(word);
      }
    }
  }
  if (others.size() > 1) {
    throw std::invalid_argument("Review one thing at a time: /review [--fix] [branch or path].");
  }
  if (!others.empty()) request.target = others.front();
  return request;
}

std::string Review::message(const ReviewDiff& diff, const std::optional<std::string>& skillCall) {
  std::string text;
  if (skillCall) {
    text = *skillCall + " Review " + diff.description + ".\n\n";
  } else {
    text = "Review this code change: " + diff.description + ".\n\n" + INSTRUCTION + "\n\n";
  }
  text += VERIFY + "\n\n";
  if (diff.cut) text += *diff.cut + "\n\n";
  text += "Files: ";
  for (size_t i = 0; i < diff.files.size(); ++i) text += (i ? ", " : "") + diff.files[i];
  text += "\n\n```diff\n" + diff.diff;
  if (diff.diff.empty() || diff.diff.back() != '\n') text += "\n";
  text += "```\n\n" + FORMAT;
  return text;
}

std::optional<Skill> Review::skillFor(const std::vector<Skill>& skills) {
  static const Regex exact("^(code[-_ ]?review|review)$", Regex::CASELESS);
  static const Regex anywhere("(code[-_ ]?review|review)", Regex::CASELESS);
  for (const Skill& skill : skills) {
    if (exact.contains(skill.key())) return skill;
  }
  for (const Skill& skill : skills) {
    if (anywhere.contains(skill.key())) return skill;
  }
  return std::nullopt;
}

std::vector<Finding> Review::findings(std::string_view answer) {
  static const Regex block("```findings\\s*\\n(.*?)```", Regex::DOTALL);
  std::optional<Regex::Match> last;
  for (size_t from = 0; auto m = block.search(answer, from);) {
    from = m->end();
    last = std::move(m);
  }
  std::vector<Finding> found;
  if (!last) return found;
  for (const std::string& raw : lines(last->group(1))) {
    std::string line = Text::trim(raw);
    if (!line.empty() && line.front() == '-') line = Text::trim(std::string_view(line).substr(1));
    if (line.empty() || Text::lower(line) == "none") continue;
    found.push_back(findingOf(line));
  }
  return found;
}

std::vector<std::string> Review::render(const std::vector<Finding>& findings,
                                        const fs::path& root, const Theme& theme,
                                        const Links& links) {
  if (findings.empty()) return {theme.success("No findings.")};
  std::vector<std::string> out{theme.bold("Findings")};
  for (const Finding& f : findings) {
    std::string severity = Text::safe(f.severity);
    for (size_t n = Text::utf16Length(severity); n < 8; ++n) severity += ' ';
    std::string line = "  " + theme.paint(severityColour(f.severity), severity) + " ";
    if (f.file) {
      std::string where = *f.file + (f.line ? ":" + std::to_string(*f.line) : "");
      line += links.link(Text::safe(where), Links::fileUrl(root / *f.file),
                         [&](std::string_view text) { return theme.accent(text); });
      line += " ";
    }
    line += Text::safe(f.summary);
    out.push_back(std::move(line));
  }
  return out;
}

std::vector<FileDiff> Review::splitFiles(std::string_view diff) {
  std::vector<FileDiff> files;
  if (Text::isBlank(diff)) return files;
  static const Regex header("(?m)^diff --git a/(.*?) b/(.*)$");
  std::vector<std::pair<size_t, std::string>> starts;
  for (size_t from = 0; auto m = header.search(diff, from);) {
    starts.emplace_back(m->start(), m->str(2));
    from = m->end() > m->start() ? m->end() : m->end() + 1;
  }
  if (starts.empty()) return {{"(diff)", std::string(diff)}};
  for (size_t i = 0; i < starts.size(); ++i) {
    size_t end = i + 1 < starts.size() ? starts[i + 1].first : diff.size();
    std::string text(diff.substr(starts[i].first, end - starts[i].first));
    if (text.empty() || text.back() != '\n') text += '\n';
    files.push_back({std::move(starts[i].second), std::move(text)});
  }
  return files;
}

namespace {

constexpr uintmax_t NEW_FILE_MAX = 1'000'000;

struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// Whether `file`'s folders, links resolved, lie within `root`.
bool insideRoot(const fs::path& root, const fs::path& file) {
  std::error_code ec;
  fs::path realRoot = fs::canonical(root, ec);
  if (ec) return false;
  fs::path folder = fs::canonical(file.parent_path(), ec);
  if (ec) return false;
  auto [r, f] = std::mismatch(realRoot.begin(), realRoot.end(), folder.begin(), folder.end());
  return r == realRoot.end();
}

}  // namespace

std::optional<std::string> Review::newFile(const fs::path& root, const std::string& name) {
  // A link among the untracked files would send what it points at (a key
  // in the home folder, say): only a regular file inside the repository is
  // read, and it is opened so that a link put there meanwhile is refused.
  fs::path file = root / name;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uintmax_t>(st.st_size) > NEW_FILE_MAX || !insideRoot(root, file)) {
    return std::nullopt;
  }
  OpenFile in{::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC)};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uintmax_t>(st.st_size) > NEW_FILE_MAX) {
    return std::nullopt;
  }
  // One byte over the most tells a file that grew since from one that fits.
  std::string bytes(NEW_FILE_MAX + 1, '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::read(in.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  if (got > NEW_FILE_MAX) return std::nullopt;
  bytes.resize(got);
  if (std::string_view(bytes).substr(0, 8000).find('\0') != std::string_view::npos) {
    return std::nullopt;
  }

  std::vector<std::string> content = lines(Text::repairUtf8(bytes));
  if (content.back().empty()) content.pop_back();
  std::string text = "diff --git a/" + name + " b/" + name + "\nnew file mode 100644\n" +
                     "--- /dev/null\n+++ b/" + name + "\n@@ -0,0 +1," +
                     std::to_string(content.size()) + " @@\n";
  for (const std::string& line : content) text += "+" + line + "\n";
  return text;
}

ReviewDiff Review::cap(const fs::path& root, std::string description,
                       const std::vector<FileDiff>& files, size_t limit) {
  ReviewDiff result{root, std::move(description), "", {}, std::nullopt};
  std::vector<std::string> leftOut;
  size_t length = 0, total = 0, kept = 0;
  for (const FileDiff& file : files) {
    size_t size = file.length.value_or(Text::utf16Length(file.text));
    total += size;
    result.files.push_back(file.name);
    if (!leftOut.empty()) {
      leftOut.push_back(file.name);
    } else if (length + size <= limit) {
      result.diff += file.text;
      length += size;
      ++kept;
    } else if (kept == 0) {
      result.diff += Text::utf16Prefix(file.text, limit);
      length = limit;
      ++kept;
      leftOut.push_back("the rest of " + file.name);
    } else {
      leftOut.push_back(file.name);
    }
  }
  if (!leftOut.empty()) {
    std::string note = "The diff was cut at " + grouped(limit) + " of " + grouped(total) +
                       " characters; left out: ";
    for (size_t i = 0; i < leftOut.size(); ++i) note += (i ? ", " : "") + leftOut[i];
    result.cut = note + ".";
  }
  return result;
}

namespace {

const std::string NOT_INSTALLED = "git is not installed here, and /review needs it.";

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

}  // namespace

std::optional<fs::path> Review::gitProgram(const Platform::Env& env, bool windows) {
  return ProgramPath::find("git", env, windows);
}

Review::Ran Review::git(const fs::path& dir, const std::vector<std::string>& args,
                        const GitLimits& limits) {
  auto program = gitProgram(Platform::environment(), Platform::isWindows());
  std::error_code ec;
  if (!program || !fs::is_directory(dir, ec)) throw LumedaException(NOT_INSTALLED);
  ChildProcess::Options options;
  options.argv = with({"git", "-c", "core.quotepath=off", "--no-pager"}, args);
  options.program = *program;
  options.directory = dir;
  options.err = ChildProcess::Stream::DISCARD;
  // A large diff may take its time to write; the limit runs once the output
  // has ended. A git whose output stays open without a word (a hanging
  // text-conversion filter, a child holding the pipe) would hold the
  // session for good: it is ended with all it started after as long.
  Exchange::Limits within{limits.afterOutput, std::numeric_limits<size_t>::max(), "", true,
                          limits.quiet};
  Exchange::Ending ending{"took longer than a minute.", &CommandRunner::killTree};
  Exchange::Result result = Exchange::run(options, std::nullopt, within,
                                          "git " + (args.empty() ? "" : args.front()), ending);
  return {result.exitCode, Text::repairUtf8(result.output)};
}

std::vector<FileDiff> Review::uncommitted(const fs::path& root, bool hasHead,
                                          const std::optional<std::string>& path,
                                          const GitLimits& limits) {
  std::vector<std::string> scope;
  if (path) scope = {"--", *path};
  const std::vector<std::string> diff = {"diff", "--no-color", "--no-ext-diff"};
  std::string tracked;
  if (hasHead) {
    tracked = git(root, with(with(diff, {"HEAD"}), scope), limits).out;
  } else {
    tracked = git(root, with(with(diff, {"--cached"}), scope), limits).out;
    tracked += git(root, with(diff, scope), limits).out;
  }
  std::vector<FileDiff> files = splitFiles(tracked);
  tracked.clear();
  tracked.shrink_to_fit();
  size_t sum = 0;
  for (const FileDiff& f : files) sum += Text::utf16Length(f.text);

  std::string untracked =
      git(root, with({"ls-files", "--others", "--exclude-standard", "-z"}, scope), limits).out;
  for (const std::string& name : Text::split(untracked, '\0')) {
    if (name.empty()) continue;
    auto text = newFile(root, name);
    if (!text) continue;
    size_t size = Text::utf16Length(*text);
    if (sum > LIMIT) {
      // Past the limit already, so `cap` leaves this file out whatever it holds.
      files.push_back({name, "", size});
    } else {
      files.push_back({name, std::move(*text)});
    }
    sum += size;
  }
  return files;
}

ReviewDiff Review::gather(const ReviewRequest& request, const fs::path& cwd,
                          const GitLimits& limits) {
  Ran top = git(cwd, {"rev-parse", "--show-toplevel"}, limits);
  if (top.exit != 0) {
    throw LumedaException(cwd.string() +
                          " is not inside a git repository. /review reviews the changes of the "
                          "repository Lumeda Shell runs in.");
  }
  const fs::path root = fs::canonical(fs::path(Text::trim(top.out)));
  const bool hasHead = git(root, {"rev-parse", "--verify", "--quiet", "HEAD"}, limits).exit == 0;

  std::string description;
  std::vector<FileDiff> files;
  if (!request.target) {
    description = "the uncommitted changes in " + root.string();
    files = uncommitted(root, hasHead, std::nullopt, limits);
  } else {
    const std::string& target = *request.target;
    std::error_code ec;
    fs::path there = cwd / target;
    if (git(root, {"rev-parse", "--verify", "--quiet", target + "^{commit}"}, limits).exit == 0) {
      Ran base = git(root, {"merge-base", target, "HEAD"}, limits);
      if (base.exit != 0) throw LumedaException(target + " and HEAD share no history to compare.");
      description = "the commits on HEAD since it left " + target;
      files = splitFiles(
          git(root, {"diff", "--no-color", "--no-ext-diff", Text::trim(base.out) + "..HEAD"}, limits)
              .out);
    } else if (fs::exists(there, ec)) {
      fs::path real = fs::canonical(there);
      std::string rel = Text::replaceAll(real.lexically_relative(root).generic_string(), "\\", "/");
      if (rel.empty()) rel = ".";
      description = "the uncommitted changes under " + rel;
      files = uncommitted(root, hasHead, rel, limits);
    } else {
      throw LumedaException("\"" + target + "\" is neither a branch or commit nor a path here.");
    }
  }
  if (files.empty()) {
    throw LumedaException("Nothing to review: there are no changes in " + description.substr(4) +
                          ".");
  }
  return cap(root, std::move(description), files);
}

std::vector<std::string> Review::branches(const fs::path& cwd) noexcept {
  try {
    std::vector<std::string> names;
    for (const std::string& line :
         lines(git(cwd, {"for-each-ref", "--format=%(refname:short)", "refs/heads"}).out)) {
      if (!Text::isBlank(line)) names.push_back(line);
    }
    return names;
  } catch (...) {
    return {};
  }
}

}  // namespace lumeda
