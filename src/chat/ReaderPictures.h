#pragma once
// The session's line reader as pasting sees it: the edited line and its
// cursor, and its widgets and keys by name. Readline's own functions that
// pasting wraps (deleting backwards, the start of a bracketed paste) are
// reached through the keys bound to them.

#include <string>
#include <string_view>

#include "clipboard/PasteTarget.h"

namespace lumeda {

class ShellLineReader;

class ReaderPictures : public PictureReader {
 public:
  // The reader outlives this.
  explicit ReaderPictures(ShellLineReader& reader) : reader_(reader) {}

  std::string text() const override;
  size_t cursor() const override;
  void setCursor(size_t cursor) override;
  void insert(std::string_view text) override;
  void deleteBefore(size_t count) override;

  bool hasKeymap(std::string_view name) const override;
  std::optional<Widget> widget(std::string_view name) const override;
  void addWidget(const std::string& name, Widget widget) override;
  void bind(std::string_view keymap, std::string_view keys, const std::string& widget) override;

 private:
  ShellLineReader& reader_;
};

}  // namespace lumeda
