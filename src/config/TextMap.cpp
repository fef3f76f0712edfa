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
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return std::nullopt;
  return entries_[it->second].second;
}

bool TextMap::contains(std::string_view key) const { return index_.contains(std::string(key)); }

void TextMap::put(std::string key, std::string value) {
  auto [it, added] = index_.try_emplace(key, entries_.size());
  if (added) {
    entries_.emplace_back(std::move(key), std::move(value));
  } else {
    entries_[it->second].second = std::move(value);
  }
}

void TextMap::remove(std::string_view key) {
  auto it = index_.find(std::string(key));
  if (it == index_.end()) return;
  entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(it->second));
  reindex();
}

void TextMap::reindex() {
  index_.clear();
  index_.reserve(entries_.size());
  for (size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].first, i);
}

}  // namespace lumeda
