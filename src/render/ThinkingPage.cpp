#include "render/ThinkingPage.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "base/Cleanup.h"
#include "tty/KeyDecoder.h"
#include "tty/TerminalState.h"
#include "render/LiveRegion.h"
#include "render/Theme.h"

namespace lumeda {

namespace {

constexpr int32_t EXPIRED = -2;

}  // namespace

ThinkingPage::ThinkingPage(Lines live, const Theme& theme, Size rows, Size width, Writer write,
                           Reader read, std::string title)
    : live_(std::move(live)),
      theme_(theme),
      rows_(std::move(rows)),
      width_(std::move(width)),
      write_(std::move(write)),
      read_(std::move(read)),
      title_(std::move(title)) {}

ThinkingPage::ThinkingPage(std::vector<std::string> fixed, const Theme& theme, Size rows,
                           Size width, Writer write, Reader read)
    : ThinkingPage([fixed = std::move(fixed)] { return fixed; }, theme, std::move(rows),
                   std::move(width), std::move(write), std::move(read)) {}

void ThinkingPage::show() {
  // The normal screen and the cursor come back whatever failed.
  withCleanUp([this] { run(); },
              [this] {
                write_(CLOSE);
                TerminalState::set(TerminalState::PAGE, false);
                TerminalState::set(TerminalState::CURSOR_HIDDEN, false);
              });
}

void ThinkingPage::run() {
  TerminalState::set(TerminalState::PAGE, true);
  TerminalState::set(TerminalState::CURSOR_HIDDEN, true);
  write_(OPEN);
  int64_t top = 0;
  while (true) {
    int32_t page = 1;
    write_(frame(top, page));
    const int64_t first = top;
    KeyRead next = readKey(KeyDecoder::asciiEnds, read_);
    if (next.failure == EXPIRED) continue;
    const int32_t key = next.key.code;
    if (next.failure || key == 'q' || key == 15 || key == 3) return;
    if (key == ' ') {
      top = first + page;
    } else if (key == 'j') {
      top = first + 1;
    } else if (key == 'k') {
      top = first - 1;
    } else if (key == 27) {
      const std::string& seq = next.key.sequence;
      if (seq.empty()) return;
      if (seq == "[A" || seq == "OA") {
        top = first - 1;
      } else if (seq == "[B" || seq == "OB") {
        top = first + 1;
      } else if (seq == "[5~") {
        top = first - page;
      } else if (seq == "[6~") {
        top = first + page;
      } else if (seq == "[H" || seq == "OH" || seq == "[1~") {
        top = 0;
      } else if (seq == "[F" || seq == "OF" || seq == "[4~") {
        // Brought down to the last page by the next redraw.
        top = std::numeric_limits<int32_t>::max();
      }
    }
  }
}

// Builds one frame and brings `top` into range, so that keys act on the
// rows that are visible.
std::string ThinkingPage::frame(int64_t& top, int32_t& page) {
  std::vector<std::string> lines = live_();
  const int64_t n = static_cast<int64_t>(lines.size());
  page = std::max(rows_() - 2, 1);
  const int64_t lastTop = std::max<int64_t>(n - page, 0);
  const int64_t first = std::clamp<int64_t>(top, 0, lastTop);
  top = first;

  std::string out = LiveRegion::SYNC_START + std::string(Esc::HOME) + LiveRegion::CLEAR_LINE;
  out += theme_.bold(title_);
  out += theme_.muted("  ↑↓ PgUp PgDn scroll · Ctrl+O, Esc or q to close");
  out += "\r\n";
  for (int32_t i = 0; i < page; ++i) {
    out += LiveRegion::CLEAR_LINE;
    int64_t index = first + i;
    if (index < n) out += LiveRegion::clip(lines[static_cast<size_t>(index)], width_() - 1);
    out += "\r\n";
  }
  const int64_t end = n == 0 ? 0 : std::min(first + page, n);
  out += LiveRegion::CLEAR_LINE;
  out += theme_.muted("  " + std::to_string(first + 1) + "-" + std::to_string(end) + " of " +
                      std::to_string(n));
  out += LiveRegion::SYNC_END;
  return out;
}

}  // namespace lumeda
