// Pasted paths and picture chips from any text. Nothing throws; a token that
// cleans to a path looked like one; every registered chip is reported once,
// as kept or dropped; a line without a chip
// comes back as it was.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "clipboard/ImageChips.h"
#include "clipboard/PastedPaths.h"

using lumeda::Attachment;
using lumeda::ImageChips;
using lumeda::PastedPaths;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::string label = in.ConsumeRandomLengthString(24);
  std::string line = in.ConsumeRemainingBytesAsString();

  if (auto words = PastedPaths::tokens(line)) {
    for (const std::string& w : *words) {
      auto cleaned = PastedPaths::clean(w, "/home/me");
      if (cleaned && w.empty()) std::abort();
    }
  }
  PastedPaths::detect(line, "/home/me", [](const std::string&) { return true; });
  PastedPaths::unquote(line);

  ImageChips chips;
  std::string first = chips.add(Attachment(1, "a.png", "image/png", 10), label, "1 KB");
  std::string second = chips.add(Attachment(2, "b.png", std::nullopt, 2048), "b.png", "2 KB");
  std::string withChip = line.substr(0, line.size() / 2) + first + line.substr(line.size() / 2);
  for (size_t at = 0; at <= withChip.size(); at += 7) {
    auto found = chips.endingAt(withChip, at);
    if (found && (found->second > at)) std::abort();
  }
  bool hadChip = line.find(first) != std::string::npos || line.find(second) != std::string::npos;
  auto plain = chips.take(line);
  if (plain.pictures.size() + plain.dropped.size() != 2) std::abort();
  if (!hadChip && plain.text != line) std::abort();

  chips.add(Attachment(1, "a.png", "image/png", 10), label, "1 KB");
  auto taken = chips.take(withChip);
  if (taken.pictures.size() != 1 || !taken.dropped.empty()) std::abort();
  return 0;
}
