#pragma once
// A map of text to text that keeps the order in which entries were read or
// put: the configuration's theme, key shortcuts and session cookies. Small
// enough that a linear search beats any index.

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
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

  bool operator==(const TextMap&) const = default;

 private:
  Entries entries_;
};

}  // namespace lumeda
