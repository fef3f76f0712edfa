#pragma once
// A compiled PCRE2 pattern. Patterns run in UTF mode and accept invalid UTF-8
// in the subject (it simply never matches a character class), are JIT-compiled
// on their first search where the platform allows, and carry a match limit so
// a pathological pattern or subject ends with RegexError instead of hanging
// the Shell.
//
// A Regex is immutable after construction and may be used by several threads
// at once: every match allocates its own match data.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda {

class RegexError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class Regex {
 public:
  enum Option : uint32_t {
    NONE = 0,
    CASELESS = 1u << 0,
    MULTILINE = 1u << 1,
    DOTALL = 1u << 2,
    // \w, \d, \b and the POSIX classes follow Unicode properties, not ASCII.
    UCP = 1u << 3,
  };

  // One successful match: group 0 is the whole match. Offsets are byte
  // offsets into the subject that was searched.
  class Match {
   public:
    size_t groups() const { return spans_.size(); }
    // Whether group `n` took part in the match.
    bool has(size_t n) const { return n < spans_.size() && spans_[n].first != npos; }
    size_t start(size_t n = 0) const { return has(n) ? spans_[n].first : npos; }
    size_t end(size_t n = 0) const { return has(n) ? spans_[n].second : npos; }
    // The text of group `n`; empty when it did not take part.
    std::string_view group(size_t n = 0) const;
    std::string str(size_t n = 0) const { return std::string(group(n)); }

   private:
    friend class Regex;
    static constexpr size_t npos = static_cast<size_t>(-1);
    std::string_view subject_;
    std::vector<std::pair<size_t, size_t>> spans_;
  };

  // Throws RegexError with PCRE2's description when the pattern is malformed.
  explicit Regex(std::string_view pattern, uint32_t options = NONE);
  ~Regex();
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  Regex(const Regex&) = delete;
  Regex& operator=(const Regex&) = delete;

  const std::string& pattern() const { return pattern_; }

  // The first match starting at or after byte `from`. Lookbehinds may see the
  // text before `from`.
  std::optional<Match> search(std::string_view subject, size_t from = 0) const;
  // A match that begins exactly at byte `at`.
  std::optional<Match> matchAt(std::string_view subject, size_t at = 0) const;
  // A match that covers the whole subject.
  std::optional<Match> fullMatch(std::string_view subject) const;

  bool contains(std::string_view subject) const { return search(subject).has_value(); }
  bool matches(std::string_view subject) const { return fullMatch(subject).has_value(); }

  // Upper bound on backtracking steps of one match; ample for every pattern
  // the Shell and its people write, far below what makes a person wait.
  static constexpr uint32_t MATCH_LIMIT = 5'000'000;

 private:
  std::optional<Match> run(std::string_view subject, size_t from, uint32_t matchOptions) const;

  struct Compiled;
  std::string pattern_;
  std::unique_ptr<Compiled> compiled_;
};

}  // namespace lumeda
