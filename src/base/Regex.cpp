#include "base/Regex.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <mutex>

namespace lumeda {

namespace {

// The JIT's default 32 KiB stack ends long repetitions early; each thread
// gets a larger one on first use, grown by PCRE2 only as far as a match needs.
pcre2_jit_stack* threadJitStack(void*) {
  struct Holder {
    pcre2_jit_stack* stack = pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr);
    ~Holder() {
      if (stack) pcre2_jit_stack_free(stack);
    }
  };
  thread_local Holder holder;
  return holder.stack;
}

std::string errorText(int code) {
  PCRE2_UCHAR buffer[256];
  int n = pcre2_get_error_message(code, buffer, sizeof buffer);
  if (n < 0) return "error " + std::to_string(code);
  return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(n));
}

}  // namespace

struct Regex::Compiled {
  pcre2_code* code = nullptr;
  pcre2_match_context* context = nullptr;
  // The JIT's machine code is made on the first search, not with the
  // pattern: it costs far more than compiling, and many patterns (the
  // person's command rules, say) are never searched in a run.
  std::once_flag jit;
  ~Compiled() {
    if (context) pcre2_match_context_free(context);
    if (code) pcre2_code_free(code);
  }
};

std::string_view Regex::Match::group(size_t n) const {
  if (!has(n)) return {};
  return subject_.substr(spans_[n].first, spans_[n].second - spans_[n].first);
}

Regex::Regex(std::string_view pattern, uint32_t options)
    : pattern_(pattern), compiled_(std::make_unique<Compiled>()) {
  uint32_t flags = PCRE2_UTF | PCRE2_MATCH_INVALID_UTF;
  if (options & CASELESS) flags |= PCRE2_CASELESS;
  if (options & MULTILINE) flags |= PCRE2_MULTILINE;
  if (options & DOTALL) flags |= PCRE2_DOTALL;
  if (options & UCP) flags |= PCRE2_UCP;
  int error = 0;
  PCRE2_SIZE offset = 0;
  compiled_->code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern_.data()), pattern_.size(),
                                  flags, &error, &offset, nullptr);
  if (!compiled_->code)
    throw RegexError("Bad pattern at " + std::to_string(offset) + ": " + errorText(error));
  compiled_->context = pcre2_match_context_create(nullptr);
  if (!compiled_->context) throw std::bad_alloc();
  pcre2_set_match_limit(compiled_->context, MATCH_LIMIT);
  pcre2_jit_stack_assign(compiled_->context, threadJitStack, nullptr);
}

Regex::~Regex() = default;
Regex::Regex(Regex&&) noexcept = default;
Regex& Regex::operator=(Regex&&) noexcept = default;

std::optional<Regex::Match> Regex::run(std::string_view subject, size_t from,
                                       uint32_t matchOptions) const {
  if (from > subject.size()) return std::nullopt;
  // Made before any match, anchored ones included: pcre2_match reads the
  // code's JIT field whatever the options, so no search may run while another
  // thread fills it in. Without JIT support the interpreter serves; the result
  // is the same.
  std::call_once(compiled_->jit, [code = compiled_->code] {
    (void)pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
  });
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(compiled_->code, nullptr);
  if (!data) throw std::bad_alloc();
  std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> guard(data,
                                                                            pcre2_match_data_free);
  int rc = pcre2_match(compiled_->code, reinterpret_cast<PCRE2_SPTR>(subject.data()),
                       subject.size(), from, matchOptions, data, compiled_->context);
  if (rc == PCRE2_ERROR_NOMATCH) return std::nullopt;
  if (rc < 0) throw RegexError("Pattern " + pattern_ + " failed: " + errorText(rc));
  uint32_t pairs = pcre2_get_ovector_count(data);
  PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
  Match m;
  m.subject_ = subject;
  m.spans_.reserve(pairs);
  for (uint32_t i = 0; i < pairs; ++i) {
    // A group that did not take part is unset in the vector; a group past the
    // highest one set (rc) is unset as well.
    if (static_cast<int>(i) >= rc || ovector[2 * i] == PCRE2_UNSET)
      m.spans_.emplace_back(Match::npos, Match::npos);
    else
      m.spans_.emplace_back(ovector[2 * i], ovector[2 * i + 1]);
  }
  return m;
}

std::optional<Regex::Match> Regex::search(std::string_view subject, size_t from) const {
  return run(subject, from, 0);
}

std::optional<Regex::Match> Regex::matchAt(std::string_view subject, size_t at) const {
  // Anchoring at match time bypasses the JIT; the interpreter gives the same
  // result under the same limit.
  return run(subject, at, PCRE2_ANCHORED);
}

std::optional<Regex::Match> Regex::fullMatch(std::string_view subject) const {
  return run(subject, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
}

}  // namespace lumeda
