#include "localcmd/ApprovalBox.h"

#include <algorithm>

#include "base/Text.h"
#include "render/ToolLines.h"

namespace lumeda {

namespace {

constexpr std::string_view TITLE = " Run a command on this computer? ";
constexpr int32_t TITLE_LENGTH = static_cast<int32_t>(TITLE.size());  // ASCII: one column each

std::string repeat(std::string_view s, int32_t n) {
  std::string out;
  for (int32_t i = 0; i < n; ++i) out += s;
  return out;
}

class Box {
 public:
  Box(const Theme& theme, int32_t width) : theme_(theme), w_(std::clamp(width - 4, 30, 110)) {}

  int32_t w() const { return w_; }

  std::string row(std::string_view text) const {
    int32_t visible = static_cast<int32_t>(visibleLength(text));
    return theme_.accent("│ ") + std::string(text) + std::string(std::max(0, w_ - visible), ' ') +
           theme_.accent(" │");
  }

 private:
  const Theme& theme_;
  int32_t w_;
};

}  // namespace

std::vector<std::string> ApprovalBox::wrap(std::string_view text, int32_t n) {
  size_t size = static_cast<size_t>(std::max(n, 10));
  std::vector<std::string> pieces;
  for (const std::string& line : ToolLines::splitLines(text)) {
    if (line.empty()) {
      pieces.emplace_back();
      continue;
    }
    size_t pos = 0;
    while (pos < line.size()) {
      size_t start = pos;
      for (size_t k = 0; k < size && pos < line.size(); ++k) Text::decode(line, pos);
      pieces.push_back(line.substr(start, pos - start));
    }
  }
  return pieces;
}

std::string ApprovalBox::clip(std::string_view text, int32_t max) {
  size_t count = Text::codePoints(text);
  if (max < 1) max = 1;
  if (count <= static_cast<size_t>(max)) return std::string(text);
  size_t skip = count - static_cast<size_t>(max - 1);
  size_t pos = 0;
  for (size_t k = 0; k < skip; ++k) Text::decode(text, pos);
  return "…" + std::string(text.substr(pos));
}

std::vector<std::string> ApprovalBox::lines(const Theme& theme, const RunRequest& request,
                                            const Decision& decision, std::string_view directory,
                                            int32_t width) {
  Box box(theme, width);
  const int32_t w = box.w();
  std::vector<std::string> out;

  out.push_back(theme.accent("╭─") + theme.bold(TITLE) +
                theme.accent(repeat("─", std::max(0, w - TITLE_LENGTH)) + "─╮"));
  out.push_back(box.row(""));

  // The agent's texts are shown with their controls made visible, so a
  // command cannot redraw the screen while it waits for approval, nor read
  // backwards through a bidirectional override; the command that runs is left
  // as it was sent.
  std::vector<std::string> command = wrap(request.command, w - 2);
  for (size_t i = 0; i < command.size(); ++i) {
    std::string piece = theme.text(Text::safeCommand(command[i]));
    out.push_back(box.row((i == 0 ? theme.bold("$ ") : std::string("  ")) + piece));
  }
  out.push_back(box.row(""));

  out.push_back(box.row(theme.muted("in ") + clip(Text::safeRow(directory), w - 3)));

  if (request.reason && !Text::isBlank(*request.reason)) {
    std::vector<std::string> reason = wrap(*request.reason, w - 5);
    for (size_t i = 0; i < reason.size(); ++i)
      out.push_back(box.row(theme.muted(i == 0 ? "why " : "    ") + Text::safeCommand(reason[i])));
  }
  if (request.dangerous) {
    out.push_back(box.row(theme.danger("▲ dangerous") +
                          theme.muted(" - the agent marked this command dangerous")));
  }
  out.push_back(box.row(theme.muted(clip(Text::safeRow(decision.why), w))));
  out.push_back(theme.accent("╰" + repeat("─", w + 2) + "╯"));
  return out;
}

std::string ApprovalBox::choices(const Theme& theme, ApprovalChoice selected) {
  std::string row = "  ";
  bool firstEntry = true;
  for (ApprovalChoice::Value v : ApprovalChoice::ALL) {
    ApprovalChoice choice(v);
    std::string text = std::string(choice.label()) + " (" + choice.key() + ")";
    if (!firstEntry) row += "   ";
    firstEntry = false;
    row += v == selected ? theme.bold(theme.accent("› " + text)) : theme.muted("  " + text);
  }
  return row + theme.muted("   ←/→ Enter · Esc declines");
}

}  // namespace lumeda
