#pragma once
// What /review works with: the parsed argument, the change as sent to the
// agent, one finding read back from its answer, and how long git may take.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumeda {

// How long one git run may take. After its output ended, git has
// `afterOutput` to end; while its output is open, it (or a filter it runs)
// may write nothing for at most `quiet`, counted from its start and then
// from each byte. Past either it is ended with all it started.
struct GitLimits {
  std::chrono::milliseconds afterOutput{60'000};
  std::chrono::milliseconds quiet{60'000};
};

struct ReviewRequest {
  // Absent: the uncommitted changes of the whole repository; otherwise a
  // branch, a commit or a path as typed.
  std::optional<std::string> target;
  // Whether the agent is asked to fix its findings afterwards.
  bool fix = false;
  bool operator==(const ReviewRequest&) const = default;
};

struct ReviewDiff {
  std::filesystem::path root;  // the top-level directory, links resolved
  std::string description;
  std::string diff;                // what goes to the agent, within the limit
  std::vector<std::string> files;  // every file of the change, left-out ones too
  std::optional<std::string> cut;  // what was left out, when anything was
  bool operator==(const ReviewDiff&) const = default;
};

struct Finding {
  std::string severity;  // lower-cased, or "note"
  std::optional<std::string> file;
  std::optional<int32_t> line;
  std::string summary;
  bool operator==(const Finding&) const = default;
};

// One file of a change: its repository-relative name and its diff text.
struct FileDiff {
  FileDiff(std::string name, std::string text, std::optional<size_t> length = std::nullopt)
      : name(std::move(name)), text(std::move(text)), length(length) {}
  std::string name;
  std::string text;
  // Set instead of `text` for a file that is surely left out: its length in
  // UTF-16 units.
  std::optional<size_t> length;
  bool operator==(const FileDiff&) const = default;
};

}  // namespace lumeda
