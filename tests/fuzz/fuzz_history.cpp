// The history file from any bytes (written by an older Shell, another
// session, an editor, or cut short), then lines added to it:
// - an entry written as a line and read back is the entry, whatever it
//   holds, and the line holds no line feed;
// - reading the file never fails and gives no empty entry;
// - after lines are added, a new session reading the same file sees exactly
//   the entries this one holds: nothing added is lost, merged with the line
//   before it or changed, and nothing read is lost.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "session/History.h"

namespace fs = std::filesystem;
using lumeda::History;

namespace {

void fail(const char* what, int line) {
  std::fprintf(stderr, "fuzz_history: %s does not hold (line %d)\n", what, line);
  std::abort();
}
#define check(ok) ((ok) ? (void)0 : fail(#ok, __LINE__))

const fs::path& folder() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "lumeda-fuzz-history-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    return fs::path(pattern);
  }();
  return dir;
}

// Cleans the scratch folder when the fuzzer ends normally.
struct Tidy {
  ~Tidy() {
    std::error_code ec;
    fs::remove_all(folder(), ec);
  }
} tidy;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<std::string> added;
  const size_t count = in.ConsumeIntegralInRange<size_t>(0, 6);
  for (size_t i = 0; i < count; ++i) added.push_back(in.ConsumeRandomLengthString(64));
  const std::string file = in.ConsumeRemainingBytesAsString();

  for (const std::string& entry : added) {
    const std::string line = History::encode(entry);
    check(line.find('\n') == std::string::npos);
    check(History::decode(line) == entry);
  }
  (void)History::decode(file);

  const fs::path path = folder() / std::string(History::FILE_NAME);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(file.data(), static_cast<std::streamsize>(file.size()));
    if (!out) std::abort();
  }
  History history(path);
  const std::vector<std::string> read = history.load();
  for (const std::string& e : read) check(!e.empty());

  for (const std::string& entry : added) history.add(entry);
  history.save();
  History again(path);
  check(again.load() == history.entries());
  return 0;
}
