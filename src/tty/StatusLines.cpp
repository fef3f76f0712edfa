#include "tty/StatusLines.h"

#include "tty/Escapes.h"
#include "tty/Terminal.h"
#include "tty/TerminalState.h"
#include "tty/Terminfo.h"

namespace lumeda {

namespace {

// Margins need a top row above the bottom one: at least two rows above the area.
constexpr int32_t LEAST_HEIGHT = StatusLines::ROWS + 2;

}  // namespace

std::unique_ptr<StatusLines> StatusLines::open(std::shared_ptr<Terminal> terminal,
                                               std::shared_ptr<Lock> screen) {
  if (!terminal || !terminal->fancy() || !Terminfo::has(terminal->type(), "csr")) return nullptr;
  return std::make_unique<StatusLines>(std::move(terminal), std::move(screen));
}

StatusLines::StatusLines(std::shared_ptr<Terminal> terminal, std::shared_ptr<Lock> screen)
    : terminal_(std::move(terminal)),
      screen_(screen ? std::move(screen) : std::make_shared<Lock>()) {}

void StatusLines::update(const std::vector<std::string>& given) {
  std::lock_guard guard(*screen_);
  if (closed_) return;
  const int32_t h = terminal_->size().rows;
  if (h < 1) return;
  std::vector<std::string> rows(given.begin(),
                                given.begin() + std::min<size_t>(given.size(), ROWS));
  rows.resize(ROWS);
  const bool fresh = h != height_ || shown_.empty();
  // One cursor-save slot: the save and its restore go out in this one write.
  std::string out(Esc::SAVE_CURSOR);
  bool drawn = false;
  if (fresh && h >= LEAST_HEIGHT) {
    out += Esc::margins(1, h - ROWS);
    TerminalState::set(TerminalState::MARGINS, true);
  }
  for (int32_t i = 0; i < ROWS; ++i) {
    const int32_t row = h - ROWS + 1 + i;
    if (row < 1) continue;
    if (!fresh && shown_[static_cast<size_t>(i)] == rows[static_cast<size_t>(i)]) continue;
    out += Esc::moveTo(row, 1);
    out += Esc::CLEAR_LINE;
    out += rows[static_cast<size_t>(i)];
    drawn = true;
  }
  height_ = h;
  shown_ = std::move(rows);
  if (!drawn && !fresh) return;
  out += Esc::RESTORE_CURSOR;
  terminal_->write(out);
  terminal_->flush();
}

void StatusLines::forget() {
  std::lock_guard guard(*screen_);
  shown_.clear();
  height_ = 0;
}

void StatusLines::close() {
  std::lock_guard guard(*screen_);
  if (closed_) return;
  closed_ = true;
  const int32_t h = terminal_->size().rows;
  std::string out(Esc::SAVE_CURSOR);
  for (int32_t row = std::max(1, h - ROWS + 1); row <= h; ++row) {
    out += Esc::moveTo(row, 1);
    out += Esc::CLEAR_LINE;
  }
  out += Esc::WHOLE_SCREEN;
  out += Esc::RESTORE_CURSOR;
  terminal_->write(out);
  terminal_->flush();
  TerminalState::set(TerminalState::MARGINS, false);
}

}  // namespace lumeda
