#include "config/TextMap.h"

#include <algorithm>

namespace lumeda {

TextMap::TextMap(std::initializer_list<Entry> entries) {
  for (const auto& [k, v] : entries) put(k, v);
}

TextMap::TextMap(Entries entries) {
  for (auto& [k, v] : entries) put(std::move(k), std::move(v));
}

std::optional<std::string> TextMap::get(std::string_view key) const {
  for (const auto& [k, v] : entries_)
    if (k == key) return v;
  return std::nullopt;
}

bool TextMap::contains(std::string_view key) const { return get(key).has_value(); }

void TextMap::put(std::string key, std::string value) {
  for (auto& [k, v] : entries_) {
    if (k == key) {
      v = std::move(value);
      return;
    }
  }
  entries_.emplace_back(std::move(key), std::move(value));
}

void TextMap::remove(std::string_view key) {
  std::erase_if(entries_, [&](const Entry& e) { return e.first == key; });
}

}  // namespace lumeda
