#pragma once
// The picture chips of the line being edited: each chip stands for an
// uploaded picture and goes with the message while it stays in the line.
// Chip texts are matched as bytes of the UTF-8 line, as the line reader
// counts its positions. The register is changed on the main thread and read
// by the status bar from others: every operation takes its own lock and
// hands out copies.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/Attachment.h"

namespace lumeda {

class ImageChips {
 public:
  struct Taken {
    // The line with the chips taken out.
    std::string text;
    // The attachments of the chips still in the line, in chip order.
    std::vector<Attachment> pictures;
    // The attachments of the chips no longer in it.
    std::vector<Attachment> dropped;
  };

  // Registers a chip for the attachment and returns its text:
  // "[image <n>: <label> · <detail>]".
  std::string add(const Attachment& attachment, std::string_view label, std::string_view detail);
  // The chip that ends at the cursor (a byte position), with the bytes to
  // delete: the chip, or the chip and one blank after it.
  std::optional<std::pair<std::string, size_t>> endingAt(std::string_view line, size_t cursor) const;
  // Forgets the chip; its attachment, or nothing when it was not registered.
  std::optional<Attachment> remove(const std::string& chip);
  // The chips taken out of the line, and the register emptied (numbers
  // start at 1 again). A line with no chip in it comes back unchanged; where
  // a chip is taken out, the blanks and tabs around it become one blank and
  // the ends of the line are trimmed.
  Taken take(std::string_view line);
  // The attachments of all registered chips, in chip order.
  std::vector<Attachment> attachments() const;
  // The pending attachments that have no chip, in list order (by id).
  std::vector<Attachment> unnamedAttachments(const std::vector<Attachment>& pending) const;

 private:
  std::optional<std::pair<std::string, size_t>> chipEndingAt(std::string_view line, size_t end) const;

  mutable std::mutex lock_;
  std::vector<std::pair<std::string, Attachment>> chips_;
  int32_t next_ = 1;
};

}  // namespace lumeda
