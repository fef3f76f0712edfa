#include "session/ReadlineFeed.h"

namespace lumeda {

namespace {

constexpr unsigned char ESC = 0x1b;
// A control sequence longer than this is no key a terminal sends.
constexpr size_t LONGEST_SEQUENCE = 32;

}  // namespace

void ReadlineFeed::give(std::string_view bytes) {
  if (bytes.empty()) return;
  if (out_.empty() || out_.back().loneEsc) out_.push_back(Out{});
  out_.back().bytes += bytes;
}

void ReadlineFeed::feed(unsigned char byte) {
  const char c = static_cast<char>(byte);
  switch (state_) {
    case State::IDLE:
      if (byte == ESC) {
        held_.assign(1, c);
        state_ = State::AFTER_ESC;
      } else {
        give(std::string_view(&c, 1));
      }
      return;
    case State::AFTER_ESC:
      held_ += c;
      if (c == '[') {
        state_ = State::CONTROL;
        return;
      }
      give(held_);
      held_.clear();
      state_ = State::IDLE;
      return;
    case State::CONTROL: {
      held_ += c;
      const bool final = byte >= 0x40 && byte <= 0x7e;
      if (!final && held_.size() < LONGEST_SEQUENCE) return;
      give(held_);
      state_ = held_ == PASTE_START ? State::PASTE : State::IDLE;
      held_.clear();
      tail_.clear();
      return;
    }
    case State::PASTE:
      give(std::string_view(&c, 1));
      tail_ += c;
      if (tail_.size() > PASTE_END.size()) tail_.erase(0, tail_.size() - PASTE_END.size());
      if (tail_ == PASTE_END) state_ = State::IDLE;
      return;
  }
}

int64_t ReadlineFeed::waitMillis() const {
  switch (state_) {
    case State::IDLE: return -1;
    case State::AFTER_ESC:
    case State::CONTROL: return escMillis_;
    case State::PASTE: return PASTE_MILLIS;
  }
  return -1;
}

void ReadlineFeed::timeout(int64_t elapsedMillis) {
  const int64_t wait = waitMillis();
  if (wait < 0 || elapsedMillis < wait) return;
  finish();
}

void ReadlineFeed::finish() {
  switch (state_) {
    case State::IDLE: return;
    case State::AFTER_ESC:
      out_.push_back(Out{true, {}});
      break;
    case State::CONTROL:
      give(held_);
      break;
    case State::PASTE:
      // Closed for readline; the end marker may still come and is then
      // an ordinary key sequence bound to nothing.
      give(PASTE_END);
      break;
  }
  held_.clear();
  tail_.clear();
  state_ = State::IDLE;
}

unsigned char ReadlineFeed::takeByte() {
  // Taken by position: a paste of megabytes passes here byte by byte.
  Out& front = out_.front();
  const auto byte = static_cast<unsigned char>(front.bytes[front.taken++]);
  if (front.taken == front.bytes.size()) out_.pop_front();
  return byte;
}

void ReadlineFeed::takeLoneEsc() { out_.pop_front(); }

}  // namespace lumeda
