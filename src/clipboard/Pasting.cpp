#include "clipboard/Pasting.h"

#include <algorithm>
#include <filesystem>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/Pictures.h"
#include "clipboard/PastedPaths.h"
#include "clipboard/PictureFiles.h"
#include "config/ConfigPaths.h"
#include "session/Interactive.h"

namespace lumeda {

namespace {

std::string lastName(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  return name.empty() ? path : name;
}

bool whiteBefore(const std::string& text, size_t cursor) {
  size_t start = cursor - 1;
  while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  size_t pos = start;
  char32_t cp = Text::decode(text, pos);
  return Text::isBreakingSpace(cp) || Text::isWideSpace(cp);
}

std::string sizeNote(const Picture& picture) {
  auto size = picture.size();
  if (!size) return "";
  return " " + std::to_string(size->first) + "×" + std::to_string(size->second);
}

}  // namespace

Pasting::Pasting(Interactive& session, Attachments& attachments,
                 std::shared_ptr<SessionClipboard> clipboard, Send send, Now now)
    : session_(session),
      attachments_(attachments),
      clipboard_(std::move(clipboard)),
      send_(std::move(send)),
      now_(now ? std::move(now) : Now([] { return std::time(nullptr); })) {}

std::string Pasting::pasteKey(const Platform::Env& env, const std::string& os) {
  auto wt = env.find("WT_SESSION");
  bool windowsTerminal = wt != env.end() && !Text::isBlank(wt->second);
  return windowsTerminal || Platform::isWindows(os) || Clipboards::isWsl(env) ? "Alt+V" : "Ctrl+V";
}

std::string Pasting::pasteKey() { return pasteKey(Platform::environment(), Platform::osName()); }

std::string Pasting::pictureName(const std::string& type, std::time_t when) {
  std::tm local{};
  ::localtime_r(&when, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  return "pasted-image-" + std::string(stamp) + "." + Pictures::extensionOf(type);
}

Attachment Pasting::upload(const Picture& picture, const std::string& name) {
  auto conversation = session_.conversation();
  if (!conversation) throw LumedaException("There is no conversation to attach to yet.");
  return session_.api().uploadPicture(conversation->workspace().id(), name, picture.type(),
                                      picture.bytes());
}

void Pasting::pasteBytes(PasteTarget& line, const Picture& picture,
                         const std::optional<std::string>& name,
                         const std::optional<std::string>& label) {
  std::string uploadName = name ? *name : pictureName(picture.type(), now_());
  Attachment attachment(0, "", std::nullopt, 0);
  try {
    attachment = upload(picture, uploadName);
  } catch (const LumedaException& e) {
    session_.say(session_.theme().danger("The picture was not attached: " + Text::safe(e.message())));
    return;
  }
  // The chip first, so that the status row never counts it as unnamed.
  std::string chip = attachments_.chips().add(attachment, label ? *label : attachment.filename(),
                                              Interactive::size(attachment.sizeBytes()));
  session_.addAttachment(attachment);
  std::string text = line.text();
  size_t cursor = std::min(line.cursor(), text.size());
  std::string inserted = cursor > 0 && !whiteBefore(text, cursor) ? " " : "";
  line.insert(inserted + chip + " ");
  session_.footer();
}

void Pasting::pastePicture(PasteTarget& line, const std::string& path) {
  auto got = PictureFiles::read(path);
  if (got.index() == 1) {
    session_.say(session_.theme().danger(Text::safe(lastName(path)) + " could not be read: " +
                                         std::get<1>(got) + "."));
    return;
  }
  std::string bytes = std::move(std::get<0>(got));
  std::string type = Pictures::sniff(bytes).value_or(
      Pictures::typeOf(path).value_or("application/octet-stream"));
  pasteBytes(line, Picture(std::move(bytes), type), lastName(path), path);
}

bool Pasting::pasteClipboard(PasteTarget& line) {
  const Theme& theme = session_.theme();
  const ClipboardChoice& choice = clipboard_->get();
  if (!choice.clipboard()) {
    std::string message = choice.failure() ? choice.failure()->message() : "";
    session_.say(theme.warning(message.empty() ? "No clipboard." : message));
    return true;
  }
  Clipboard& clipboard = *choice.clipboard();
  Clipped clipped;
  try {
    clipped = clipboard.read();
  } catch (const std::exception& e) {
    session_.say(theme.warning("The clipboard could not be read through " + clipboard.name() +
                               ": " + Text::safe(e.what())));
    return true;
  }
  if (auto image = clipped.as<Clipped::Image>()) {
    pasteBytes(line, image->picture);
  } else if (auto files = clipped.as<Clipped::Files>()) {
    std::vector<std::string> others;
    // A picture by its name: one that cannot be read says so rather than
    // turn into text.
    for (const std::string& path : files->paths) {
      if (Pictures::typeOf(path))
        pastePicture(line, path);
      else
        others.push_back(path);
    }
    std::string text;
    for (const std::string& path : others) {
      if (!text.empty()) text += " ";
      text += path.find(' ') != std::string::npos ? "\"" + path + "\"" : path;
    }
    if (!text.empty()) line.insert(text);
  } else if (auto text = clipped.as<Clipped::Text>()) {
    line.insert(Text::replaceAll(text->text, "\r\n", "\n"));
  } else {
    session_.say(theme.muted("The clipboard holds nothing to paste."));
  }
  return true;
}

void Pasting::bindPictures(PictureReader& reader) {
  if (!reader.hasKeymap("main")) return;
  reader.addWidget("lumeda-paste", [this, &reader] { return pasteClipboard(reader); });
  reader.bind("main", "\x16", "lumeda-paste");
  reader.bind("main", "\x1bv", "lumeda-paste");

  if (auto previous = reader.widget("backward-delete-char")) {
    reader.addWidget("backward-delete-char", [this, &reader, previous = *previous] {
      std::string text = reader.text();
      size_t cursor = std::min(reader.cursor(), text.size());
      auto found = attachments_.chips().endingAt(text, cursor);
      if (!found) return previous();
      reader.deleteBefore(std::min(found->second, cursor));
      if (auto attachment = attachments_.chips().remove(found->first))
        session_.removeAttachment(*attachment);
      session_.footer();
      return true;
    });
  }

  if (auto previous = reader.widget("begin-paste")) {
    reader.addWidget("begin-paste", [this, &reader, previous = *previous] {
      std::string before = reader.text();
      size_t c = std::min(reader.cursor(), before.size());
      bool result = previous();
      std::string after = reader.text();
      if (after.size() <= before.size() || after.compare(0, c, before, 0, c) != 0) return result;
      size_t length = after.size() - before.size();
      std::string pasted = after.substr(c, length);
      auto paths = PastedPaths::detect(pasted);
      if (!paths) return result;
      for (const std::string& p : *paths)
        if (!Pictures::typeOf(p)) return result;
      if (reader.cursor() != c + length) reader.setCursor(c + length);
      reader.deleteBefore(length);
      for (const std::string& p : *paths) pastePicture(reader, p);
      return result;
    });
  }
}

void Pasting::pasteToNext(const std::optional<std::string>& message) {
  const Theme& theme = session_.theme();
  Clipboard& clipboard = clipboard_->get().get();
  Clipped clipped;
  try {
    clipped = clipboard.read();
  } catch (const std::exception& e) {
    throw LumedaException("The clipboard could not be read through " + clipboard.name() + ": " +
                          e.what());
  }
  if (auto image = clipped.as<Clipped::Image>()) {
    std::string name = pictureName(image->picture.type(), now_());
    Attachment attachment(0, "", std::nullopt, 0);
    try {
      attachment = upload(image->picture, name);
    } catch (const LumedaException& e) {
      throw LumedaException("The picture was not attached: " + e.message());
    }
    session_.addAttachment(attachment);
    if (!message) {
      session_.say(theme.muted("Attached ") + theme.text(name) +
                   theme.muted(sizeNote(image->picture) + " - it goes with your next message."));
      session_.footer();
      return;
    }
    session_.say(theme.muted("Attached ") + theme.text(name) + theme.muted(sizeNote(image->picture)));
    send_(*message);
  } else if (auto files = clipped.as<Clipped::Files>()) {
    std::vector<std::string> pictures;
    for (const std::string& path : files->paths)
      if (Pictures::typeOf(path)) pictures.push_back(path);
    if (pictures.empty()) {
      session_.say(theme.muted("The clipboard holds files that are not pictures; /attach <path> attaches any file."));
      return;
    }
    attachments_.attach(pictures);
    if (message) send_(*message);
  } else if (clipped.is<Clipped::Text>()) {
    session_.say(theme.muted("The clipboard holds text, not a picture. Copy the picture itself (in a browser: right-click › Copy image)."));
  } else {
    session_.say(theme.muted("The clipboard holds nothing to paste."));
  }
}

}  // namespace lumeda
