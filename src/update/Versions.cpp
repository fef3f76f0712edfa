#include "update/Versions.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/Text.h"

namespace lumeda {

namespace {

struct Split {
  std::vector<int32_t> core;
  std::optional<std::vector<std::string>> pre;
};

// Only an exact, in-range decimal counts; anything else reads as 0.
template <class Int>
std::optional<Int> decimal(std::string_view s) {
  if (s.empty()) return std::nullopt;
  Int value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

Split split(std::string_view raw) {
  std::string text = Text::trim(raw);
  if (!text.empty() && text.front() == 'v') text.erase(0, 1);
  if (size_t plus = text.find('+'); plus != std::string::npos) text.resize(plus);
  Split out;
  std::string_view core = text;
  if (size_t dash = text.find('-'); dash != std::string::npos) {
    core = std::string_view(text).substr(0, dash);
    out.pre = Text::split(std::string_view(text).substr(dash + 1), '.');
  }
  for (const std::string& piece : Text::split(core, '.')) {
    out.core.push_back(decimal<int32_t>(piece).value_or(0));
  }
  return out;
}

int sign(auto a, auto b) { return a < b ? -1 : (a > b ? 1 : 0); }

int compareIdentifiers(const std::string& a, const std::string& b) {
  std::optional<int64_t> na = decimal<int64_t>(a);
  std::optional<int64_t> nb = decimal<int64_t>(b);
  if (na && nb) return sign(*na, *nb);
  if (na) return -1;
  if (nb) return 1;
  // Code values in order, the shorter older when one is the other's start.
  return sign(a.compare(b), 0);
}

}  // namespace

int Versions::compare(std::string_view a, std::string_view b) {
  Split x = split(a);
  Split y = split(b);
  size_t n = std::max(x.core.size(), y.core.size());
  for (size_t i = 0; i < n; ++i) {
    int32_t p = i < x.core.size() ? x.core[i] : 0;
    int32_t q = i < y.core.size() ? y.core[i] : 0;
    if (p != q) return sign(p, q);
  }
  if (!x.pre && !y.pre) return 0;
  if (!x.pre) return 1;
  if (!y.pre) return -1;
  size_t common = std::min(x.pre->size(), y.pre->size());
  for (size_t i = 0; i < common; ++i) {
    if (int c = compareIdentifiers((*x.pre)[i], (*y.pre)[i])) return c;
  }
  return sign(x.pre->size(), y.pre->size());
}

}  // namespace lumeda
