// Loading the configuration file from any bytes: either a record, or a
// LumedaException whose message is one line for the person, never a crash
// and never a write (the folder holds the same one file with the same bytes
// afterwards, and a load from a folder that does not exist creates nothing).
// A record that loads survives being written and read again unchanged (but
// for the sorted order of theme colours and key shortcuts).
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "config/ConfigStore.h"

namespace fs = std::filesystem;
using lumeda::Config;
using lumeda::ConfigStore;

namespace {

const fs::path& folder() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "lumeda-fuzz-config-XXXXXX").string();
    if (!mkdtemp(pattern.data())) abort();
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

std::string contents(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One line for the person: no controls, no line break, valid UTF-8, a
// sentence that ends with a full stop.
bool sentence(std::string_view message) {
  if (message.empty() || message.back() != '.') return false;
  if (!lumeda::Text::isValidUtf8(message)) return false;
  for (size_t i = 0; i < message.size(); ++i) {
    auto c = static_cast<unsigned char>(message[i]);
    if (c < 0x20 || c == 0x7f) return false;
    // C1 controls, U+0080 to U+009F.
    if (c == 0xc2 && i + 1 < message.size() && static_cast<unsigned char>(message[i + 1]) < 0xa0)
      return false;
  }
  return true;
}

// The file keeps theme colours and key shortcuts sorted by name, so a record
// read back from what was saved holds them in that order.
lumeda::TextMap sorted(const lumeda::TextMap& map) {
  lumeda::TextMap::Entries entries = map.entries();
  std::stable_sort(entries.begin(), entries.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  return lumeda::TextMap(std::move(entries));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fs::path file = folder() / "lumeda-shell.json";
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) abort();
  }

  ConfigStore store(file);
  try {
    Config config = store.load();
    Config again = Config::fromJson(lumeda::Json::parse(lumeda::Json::pretty(config.toJson())));
    Config expected = config.copy([](Config& c) {
      c.theme = sorted(c.theme);
      c.keys = sorted(c.keys);
    });
    if (!(again == expected)) abort();
    (void)config.signedIn();
  } catch (const lumeda::LumedaException& e) {
    if (!sentence(e.what())) abort();
  }

  size_t entries = 0;
  for (const auto& entry : fs::directory_iterator(folder())) {
    (void)entry;
    ++entries;
  }
  if (entries != 1 || contents(file) != bytes) abort();

  ConfigStore nowhere(folder() / "missing" / "lumeda-shell.json");
  if (!(nowhere.load() == Config())) abort();
  if (fs::exists(folder() / "missing")) abort();
  return 0;
}
