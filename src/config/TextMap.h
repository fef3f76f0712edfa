#pragma once
// A map of text to text that keeps the order in which entries were read or
// put: the configuration's theme, key shortcuts and session cookies. Usually
// small, but a hand-made theme or a server's cookies can hold hundreds of
// thousands of entries, so keys are also found through an index.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace lumeda {

class TextMap {
 public:
  using Entry = std::pair<std::string, std::string>;
  using Entries = std::vector<Entry>;

  TextMap() = default;
  TextMap(std::initializer_list<Entry> entries);
  explicit TextMap(Entries entries);

  std::optional<std::string> get(std::string_view key) const;
  bool contains(std::string_view key) const;
  // Replaces the value in place when the key is there, else appends.
  void put(std::string key, std::string value);
  void remove(std::string_view key);

  const Entries& entries() const { return entries_; }
  Entries::const_iterator begin() const { return entries_.begin(); }
  Entries::const_iterator end() const { return entries_.end(); }
  size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  bool operator==(const TextMap& other) const { return entries_ == other.entries_; }

 private:
  void reindex();

  Entries entries_;
  // Position of each key in entries_.
  std::unordered_map<std::string, size_t> index_;
};

}  // namespace lumeda
