#include "chat/ReaderPictures.h"

#include <algorithm>
#include <vector>

#include "session/ShellLineReader.h"

namespace lumeda {

namespace {

// The keys through which a readline function that pasting wraps is reached.
std::vector<std::string> keysOf(std::string_view name) {
  if (name == "backward-delete-char") return {"\x7f", "\x08"};
  if (name == "begin-paste") return {"\x1b[200~"};
  return {};
}

// Our own widget that stands in for a wrapped readline function.
std::string widgetName(std::string_view name) {
  return keysOf(name).empty() ? std::string(name) : "lumeda-picture-" + std::string(name);
}

}  // namespace

std::string ReaderPictures::text() const { return reader_.text(); }

size_t ReaderPictures::cursor() const { return reader_.cursor(); }

void ReaderPictures::setCursor(size_t cursor) { reader_.setCursor(cursor); }

void ReaderPictures::insert(std::string_view text) { reader_.insert(std::string(text)); }

void ReaderPictures::deleteBefore(size_t count) {
  const std::string line = reader_.text();
  const size_t at = std::min(reader_.cursor(), line.size());
  const size_t from = at - std::min(count, at);
  reader_.replaceLine(line.substr(0, from) + line.substr(at));
  reader_.setCursor(from);
}

bool ReaderPictures::hasKeymap(std::string_view name) const { return name == "main"; }

std::optional<PictureReader::Widget> ReaderPictures::widget(std::string_view name) const {
  const std::vector<std::string> keys = keysOf(name);
  ShellLineReader* reader = &reader_;
  if (!keys.empty()) {
    const ShellLineReader::Binding bound = reader_.binding(keys.front());
    if (bound.type != ShellLineReader::Binding::Type::FUNCTION) return std::nullopt;
    const int key = static_cast<unsigned char>(keys.front().back());
    return Widget([reader, bound, key] {
      reader->run(bound, 1, key);
      return true;
    });
  }
  const ShellLineReader::Binding named = reader_.named(name);
  if (named.type == ShellLineReader::Binding::Type::NONE) return std::nullopt;
  return Widget([reader, named] {
    reader->run(named);
    return true;
  });
}

void ReaderPictures::addWidget(const std::string& name, Widget widget) {
  const std::string own = widgetName(name);
  reader_.addWidget(own, [widget = std::move(widget)](int, int) { widget(); });
  for (const std::string& key : keysOf(name)) reader_.bind(key, own);
}

void ReaderPictures::bind(std::string_view keymap, std::string_view keys, const std::string& widget) {
  if (!hasKeymap(keymap)) return;
  reader_.bind(keys, widgetName(widget));
}

}  // namespace lumeda
