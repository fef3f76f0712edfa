#pragma once
// What pasting needs of the line reader: the line being read and its
// cursor (byte offsets in the UTF-8 buffer), and for the bindings its
// widgets and key maps. The line reader implements it; its widgets run on
// the reading thread inside the reader's callback.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace lumeda {

class PasteTarget {
 public:
  virtual ~PasteTarget() = default;
  virtual std::string text() const = 0;
  virtual size_t cursor() const = 0;
  virtual void setCursor(size_t cursor) = 0;
  // At the cursor, which then stands after the inserted text.
  virtual void insert(std::string_view text) = 0;
  // The `count` bytes before the cursor.
  virtual void deleteBefore(size_t count) = 0;
};

class PictureReader : public PasteTarget {
 public:
  // A widget's action; true reports success to the reader.
  using Widget = std::function<bool()>;
  virtual bool hasKeymap(std::string_view name) const = 0;
  // The widget registered under the name, or nothing.
  virtual std::optional<Widget> widget(std::string_view name) const = 0;
  // Registers (or replaces) the widget under the name.
  virtual void addWidget(const std::string& name, Widget widget) = 0;
  virtual void bind(std::string_view keymap, std::string_view keys, const std::string& widget) = 0;
};

}  // namespace lumeda
