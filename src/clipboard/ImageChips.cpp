#include "clipboard/ImageChips.h"

#include <algorithm>

#include "base/Text.h"

namespace lumeda {

namespace {

bool blankOrTab(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string ImageChips::add(const Attachment& attachment, std::string_view label,
                            std::string_view detail) {
  std::lock_guard guard(lock_);
  std::string chip = "[image " + std::to_string(next_++) + ": " + Text::safe(label) + " · " +
                     std::string(detail) + "]";
  auto it = std::find_if(chips_.begin(), chips_.end(), [&](const auto& c) { return c.first == chip; });
  if (it != chips_.end())
    it->second = attachment;
  else
    chips_.emplace_back(chip, attachment);
  return chip;
}

std::optional<std::pair<std::string, size_t>> ImageChips::chipEndingAt(std::string_view line,
                                                                       size_t end) const {
  if (end > line.size()) return std::nullopt;
  for (const auto& [chip, attachment] : chips_) {
    if (chip.size() <= end && line.substr(end - chip.size(), chip.size()) == chip)
      return std::make_pair(chip, chip.size());
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, size_t>> ImageChips::endingAt(std::string_view line,
                                                                   size_t cursor) const {
  std::lock_guard guard(lock_);
  if (auto found = chipEndingAt(line, cursor)) return found;
  if (cursor > 1 && cursor <= line.size() && line[cursor - 1] == ' ') {
    if (auto found = chipEndingAt(line, cursor - 1)) {
      found->second += 1;
      return found;
    }
  }
  return std::nullopt;
}

std::optional<Attachment> ImageChips::remove(const std::string& chip) {
  std::lock_guard guard(lock_);
  auto it = std::find_if(chips_.begin(), chips_.end(), [&](const auto& c) { return c.first == chip; });
  if (it == chips_.end()) return std::nullopt;
  Attachment attachment = it->second;
  chips_.erase(it);
  return attachment;
}

ImageChips::Taken ImageChips::take(std::string_view line) {
  std::vector<std::pair<std::string, Attachment>> chips;
  {
    std::lock_guard guard(lock_);
    chips.swap(chips_);
    next_ = 1;
  }
  Taken taken;
  std::string text(line);
  bool removed = false;
  for (const auto& [chip, attachment] : chips) {
    bool present = text.find(chip) != std::string::npos;
    (present ? taken.pictures : taken.dropped).push_back(attachment);
    size_t at = 0;
    while ((at = text.find(chip, at)) != std::string::npos) {
      size_t from = at, to = at + chip.size();
      while (from > 0 && blankOrTab(text[from - 1])) --from;
      while (to < text.size() && blankOrTab(text[to])) ++to;
      text.replace(from, to - from, " ");
      at = from + 1;
      removed = true;
    }
  }
  // Only the places where chips were are tidied: indentation and the
  // spacing of pasted code elsewhere in the message stay as typed.
  taken.text = removed ? Text::trim(text) : std::string(line);
  return taken;
}

std::vector<Attachment> ImageChips::attachments() const {
  std::lock_guard guard(lock_);
  std::vector<Attachment> out;
  for (const auto& chip : chips_) out.push_back(chip.second);
  return out;
}

std::vector<Attachment> ImageChips::unnamedAttachments(const std::vector<Attachment>& pending) const {
  std::vector<Attachment> named = attachments();
  std::vector<Attachment> out;
  for (const Attachment& a : pending) {
    bool hasChip = std::any_of(named.begin(), named.end(), [&](const Attachment& n) { return n.id() == a.id(); });
    if (!hasChip) out.push_back(a);
  }
  return out;
}

}  // namespace lumeda
