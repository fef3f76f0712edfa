#include "clipboard/Attachments.h"

#include <filesystem>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "clipboard/PastedPaths.h"
#include "config/ConfigPaths.h"
#include "config/SlashCommands.h"
#include "session/Interactive.h"

namespace lumeda {

namespace fs = std::filesystem;

Attachments::Attachments(Interactive& session) : session_(session) {
  session_.hooks().unnamedAttachments = [this] {
    return chips_.unnamedAttachments(session_.attachments());
  };
}

Attachments::~Attachments() { session_.hooks().unnamedAttachments = nullptr; }

void Attachments::attach(const std::vector<std::string>& paths) {
  const Theme& theme = session_.theme();
  const std::string home = ConfigPaths::home().string();
  for (const std::string& text : paths) {
    std::string cleaned = PastedPaths::clean(text, home).value_or(text);
    fs::path path = fs::path(cleaned);
    if (path.is_relative()) path = session_.cwd() / path;
    path = path.lexically_normal();
    if (!PastedPaths::isRegularFile(path.string())) {
      session_.say(theme.danger("There is no file " + Text::safe(text) + "."));
      continue;
    }
    try {
      auto conversation = session_.conversation();
      if (!conversation) throw LumedaException("There is no conversation to attach to yet.");
      Attachment attachment = session_.api().upload(conversation->workspace().id(), path);
      session_.addAttachment(attachment);
      session_.say(theme.muted("Attached ") + theme.text(Text::safe(attachment.filename())) +
                   theme.muted(" (" + Interactive::size(attachment.sizeBytes()) +
                               ") - it goes with your next message."));
    } catch (const LumedaException& e) {
      session_.say(theme.danger(Text::safe(path.filename().string()) + " was not attached: " +
                                Text::safe(e.message())));
    }
  }
  session_.footer();
}

void Attachments::listAttachments() {
  const Theme& theme = session_.theme();
  std::vector<Attachment> pending = session_.attachments();
  if (pending.empty()) {
    session_.say(theme.muted("Nothing attached. /attach <path> [more paths], or paste a path on its own."));
    return;
  }
  int n = 0;
  for (const Attachment& a : pending) {
    std::string detail = " " + Interactive::size(a.sizeBytes());
    if (a.contentType()) detail += " · " + Text::safe(*a.contentType());
    session_.say("  " + theme.accent(std::to_string(++n) + ".") + " 📎 " + Text::safeRow(a.filename()) +
                 theme.muted(detail));
  }
  session_.say(theme.muted("They go with your next message. /detach <n|all> takes one off."));
}

void Attachments::detach(const std::optional<std::string>& argument) {
  if (!argument) throw LumedaException("Which one? /detach <n|all>");
  if (Text::lower(*argument) == "all") {
    session_.setAttachments({});
    session_.footer();
    return;
  }
  std::optional<int32_t> n = SlashCommands::wholeNumber(*argument);
  std::optional<Attachment> removed;
  if (n && *n >= 1) removed = session_.removeAttachmentAt(static_cast<size_t>(*n - 1));
  if (!removed) throw LumedaException("There is no attachment " + Text::safe(*argument) + ".");
  session_.say(session_.theme().muted("Detached " + Text::safe(removed->filename()) + "."));
  session_.footer();
}

std::string Attachments::take(const std::string& line) {
  ImageChips::Taken taken = chips_.take(line);
  for (const Attachment& a : taken.dropped) session_.removeAttachment(a);
  if (!taken.dropped.empty()) session_.footer();
  return taken.text;
}

}  // namespace lumeda
