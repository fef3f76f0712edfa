#pragma once
// The history of accepted lines in a file of our own: one entry per line,
// with backslash, line feed and carriage return escaped, so multi-line entries and lines
// that begin with "#" and digits read back as they were typed. Each accepted
// line is appended at once, so two sessions writing the same file keep both
// their lines, and a session that ends abruptly loses nothing.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace lumeda {

class History {
 public:
  static constexpr std::string_view FILE_NAME = "lumeda-shell.history";

  explicit History(std::filesystem::path file);

  // The history file that belongs beside a configuration file.
  static std::filesystem::path beside(const std::filesystem::path& configFile);
  // An entry as one line of the file (without its line feed), and back.
  static std::string encode(std::string_view entry);
  static std::string decode(std::string_view line);

  const std::filesystem::path& file() const { return file_; }
  // Reads the file once (add reads it first too): its entries, oldest
  // first. A file that cannot be read gives none.
  const std::vector<std::string>& load();
  // Records an accepted line and appends it to the file at once. Empty
  // lines and a repeat of the last entry are not recorded. A failed write
  // is tried again by save().
  void add(const std::string& entry);
  // Writes the entries whose append failed; failures are ignored.
  void save();

  const std::vector<std::string>& entries() const { return entries_; }

 private:
  bool append(const std::string& entry);

  const std::filesystem::path file_;
  std::vector<std::string> entries_;
  std::vector<std::string> unwritten_;
  bool loaded_ = false;
};

}  // namespace lumeda
