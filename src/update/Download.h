#pragma once
// The download file beside the executable, held through the descriptor it
// was created with: whatever stood at its name is removed first (a link is
// never followed), the file is made afresh for the owner alone, and every
// later step (checks, permissions, flushing) goes through that descriptor, so
// what is checked is what is moved into place.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace lumeda {

class Download {
 public:
  explicit Download(std::filesystem::path path) : path_(std::move(path)) {}
  ~Download();
  Download(const Download&) = delete;
  Download& operator=(const Download&) = delete;

  const std::filesystem::path& path() const { return path_; }
  bool created() const { return fd_ >= 0; }
  int fd() const { return fd_; }

  // Each throws std::system_error naming the file on failure.
  void create();
  void write(std::string_view bytes);
  int64_t size() const;
  // Reads the file from its start in pieces of at most `chunk` bytes.
  void read(size_t chunk, const std::function<void(std::string_view)>& piece) const;
  // The whole file mapped into memory for the duration of `use`.
  bool mapped(const std::function<bool(std::string_view)>& use) const;
  // Written through to the disk.
  void flush() const;
  // Whether the name still leads to this very file.
  bool inPlace() const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

}  // namespace lumeda
