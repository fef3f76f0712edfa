#include "session/History.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

namespace lumeda {

History::History(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path History::beside(const std::filesystem::path& configFile) {
  return configFile.parent_path() / std::string(FILE_NAME);
}

std::string History::encode(std::string_view entry) {
  std::string out;
  out.reserve(entry.size() + 8);
  for (char c : entry) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      // Escaped too: a line's final CR is taken for a CR LF line end on reading.
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

std::string History::decode(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  for (size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (c == '\\' && (next == '\\' || next == 'n' || next == 'r')) {
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
      ++i;
    } else {
      out += c;
    }
  }
  return out;
}

const std::vector<std::string>& History::load() {
  if (loaded_) return entries_;
  loaded_ = true;
  std::vector<std::string> read;
  std::ifstream in(file_, std::ios::binary);
  std::string line;
  while (in && std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    read.push_back(decode(line));
  }
  entries_.insert(entries_.begin(), read.begin(), read.end());
  return entries_;
}

void History::add(const std::string& entry) {
  if (entry.empty()) return;
  // The file is read first, so what is appended now is not read back twice.
  load();
  if (!entries_.empty() && entries_.back() == entry) return;
  entries_.push_back(entry);
  if (!unwritten_.empty() || !append(entry)) unwritten_.push_back(entry);
}

void History::save() {
  while (!unwritten_.empty() && append(unwritten_.front())) unwritten_.erase(unwritten_.begin());
}

// One write per entry with O_APPEND: lines from two sessions never mix.
// Owner-only, as the lines typed may hold anything.
bool History::append(const std::string& entry) {
  std::string line = encode(entry) + "\n";
  int fd = ::open(file_.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // A file we may write but not read is still appended to.
  if (fd < 0 && errno == EACCES) fd = ::open(file_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  // A file whose last line has no line end (cut short, or saved by an
  // editor) would glue this entry to it: start on a line of its own.
  struct stat st {};
  char last = '\n';
  if (::fstat(fd, &st) == 0 && st.st_size > 0 && ::pread(fd, &last, 1, st.st_size - 1) == 1 &&
      last != '\n')
    line.insert(0, "\n");
  size_t done = 0;
  bool ok = true;
  while (done < line.size()) {
    ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  ::close(fd);
  return ok;
}

}  // namespace lumeda
