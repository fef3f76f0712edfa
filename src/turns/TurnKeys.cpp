// The keys during a turn: the typed-ahead line with its slash rows, queueing,
// the commands that may run at once, the details and sessions keys, and
// interrupting; the rows drawn under the live region.

#include <algorithm>
#include <exception>

#include "base/Interrupt.h"
#include "base/LumedaException.h"
#include "base/Text.h"
#include "session/Trace.h"
#include "turns/Approvals.h"
#include "turns/Turns.h"

namespace lumeda {

namespace {

constexpr int32_t TAB = 9;
constexpr int32_t ENTER = 13;
constexpr int32_t LINE_FEED = 10;
constexpr int32_t CTRL_C = 3;
constexpr int32_t ESC = 27;
constexpr int32_t BACKSPACE = 8;
constexpr int32_t DELETE = 127;
constexpr int32_t CTRL_U = 21;
// The most typed-ahead text taken in one go before the region is redrawn.
constexpr size_t AHEAD_PIECE = 64 * 1024;

std::string trimEnd(std::string text) {
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
  return text;
}

void dropLastCharacter(std::string& text) {
  if (text.empty()) return;
  size_t at = text.size() - 1;
  // Back over continuation bytes to the start of the last character.
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.erase(at);
}

}  // namespace

void Turns::typedIs(std::string text) {
  aheadShown_.store(std::make_shared<const std::string>(std::move(text)));
}

std::vector<Completion> Turns::aheadChoices() const {
  auto choices = aheadChoices_.load();
  return choices ? *choices : std::vector<Completion>{};
}

void Turns::aheadTyped() {
  Interactive& s = session_;
  const std::string typed = s.ahead;
  if (s.aheadDismissed && *s.aheadDismissed != typed) s.aheadDismissed.reset();
  std::vector<Completion> rows;
  if (!s.aheadDismissed) {
    try {
      rows = s.slashChoices(typed);
    } catch (const std::exception&) {
      rows.clear();
    }
  }
  const std::vector<Completion> before = aheadChoices();
  const bool same = std::equal(before.begin(), before.end(), rows.begin(), rows.end(),
                               [](const Completion& a, const Completion& b) {
                                 return a.value == b.value;
                               });
  if (!same) s.aheadAt.store(0);
  aheadChoices_.store(std::make_shared<const std::vector<Completion>>(std::move(rows)));
  typedIs(typed);
  if (auto region = s.region()) region->redraw();
}

void Turns::keysDuringTurn() {
  Interactive& s = session_;
  TtyInput& keys = s.terminal()->keys();
  auto working = [&] {
    if (s.phase.load() != Phase::TURN || Interrupt::requested()) return false;
    if (!s.promptFollow.load()) return true;
    auto viewed = s.viewed.load();
    return !s.viewingKey().empty() && viewed && viewed->working();
  };
  auto leave = [&] {
    if (s.promptFollow.load())
      s.showMain();
    else
      interruptTurn();
  };
  auto selected = [&]() -> std::optional<Completion> {
    const std::vector<Completion> rows = aheadChoices();
    const int32_t at = s.aheadAt.load();
    if (rows.empty() || at < 0 || static_cast<size_t>(at) >= rows.size()) return std::nullopt;
    return rows[static_cast<size_t>(at)];
  };

  try {
    while (working()) {
      if (approvals_) {
        if (auto pending = s.approvals.poll()) {
          approvals_->ask(*pending);
          continue;
        }
      }
      // Woken when the turn ends, so the prompt comes back without waiting for the read.
      const int32_t key = keys.readWakingOn(KEY_MILLIS, TtyInput::TURN_ENDED);
      if (key == TtyInput::EXPIRED || key == TtyInput::WOKEN) continue;
      if (key == TtyInput::END) {
        // Nothing more will come; the turn goes on without typing ahead.
        Trace::log("key read failed: the input ended");
        return;
      }
      Trace::log("key " + std::to_string(key));

      if (key == s.keyOf(Interactive::DETAILS)) {
        toggleDetails();
      } else if (key == s.keyOf(Interactive::SESSIONS)) {
        auto region = s.region();
        if (region) region->pause();
        try {
          if (seams_.sessionsByKey) seams_.sessionsByKey();
        } catch (...) {
          if (region) region->resume();
          throw;
        }
        if (region) region->resume();
      } else if (key == s.keyOf(Interactive::SEND_NOW)) {
        sendNow();
      } else if (key == TAB) {
        if (auto row = selected()) {
          s.ahead = trimEnd(row->value) + " ";
          aheadTyped();
        }
      } else if (key == ENTER || key == LINE_FEED) {
        if (auto row = selected()) s.ahead = trimEnd(row->value);
        const std::string text = Text::trim(s.ahead);
        if (text.empty()) {
          s.ahead.clear();
          aheadTyped();
          continue;
        }
        std::optional<Slash> slash = s.slashTable().parser().parse(text);
        if (!s.viewingKey().empty() && !slash) {
          sendNow();
          continue;
        }
        if (slash && s.slashTable().runsWhileWorking(slash->name)) {
          s.ahead.clear();
          aheadTyped();
          runWhileWorking(text, *slash);
          continue;
        }
        s.queue(text);
        s.ahead.clear();
        aheadTyped();
      } else if (key == CTRL_C) {
        if (s.promptFollow.load())
          s.showMain();
        else
          interruptTurn();
      } else if (key == ESC) {
        if (keys.peek(LONE_ESC_MILLIS) < 0) {
          if (!aheadChoices().empty()) {
            s.aheadDismissed = s.ahead;
            aheadTyped();
          } else {
            leave();
          }
          continue;
        }
        const std::string seq = sequence(keys);
        const std::vector<Completion> rows = aheadChoices();
        if (rows.empty()) continue;
        const int32_t last = static_cast<int32_t>(rows.size()) - 1;
        if (seq == "[A" || seq == "OA") {
          s.aheadAt.store(std::max(0, std::min(s.aheadAt.load(), last) - 1));
          if (auto region = s.region()) region->redraw();
        } else if (seq == "[B" || seq == "OB") {
          s.aheadAt.store(std::min(s.aheadAt.load() + 1, last));
          if (auto region = s.region()) region->redraw();
        }
      } else if (key == BACKSPACE || key == DELETE) {
        if (!s.ahead.empty()) {
          dropLastCharacter(s.ahead);
          aheadTyped();
        }
      } else if (key == CTRL_U) {
        s.ahead.clear();
        aheadTyped();
      } else if (key >= 32) {
        Text::append(s.ahead, static_cast<char32_t>(key));
        // The characters already waiting share one redraw: a burst typed
        // ahead costs one pass over the line, not one per key.
        s.ahead += keys.takeText(AHEAD_PIECE);
        aheadTyped();
      }
    }
  } catch (const std::exception& e) {
    Trace::log(std::string("key read failed: ") + e.what());
  }
}

std::vector<std::string> Turns::below() const {
  Interactive& s = session_;
  const Theme& t = s.theme();
  auto shown = aheadShown_.load();
  const std::string typed = shown ? *shown : std::string();
  const bool mainOnScreen = s.viewingKey().empty();

  std::vector<std::string> rows;
  const std::vector<std::string> queued = s.queuedMessages();
  std::string label = "  queued · ";
  if (!mainOnScreen) {
    std::string agent = "main";
    if (auto main = s.conversation())
      if (auto a = main->agent()) agent = Text::safeRow(a->name());
    label = "  queued for " + agent + " (main) · ";
  }
  for (size_t i = 0; i < queued.size(); ++i) {
    std::string row = t.muted(label) + t.text(Text::safe(queued[i]));
    if (i + 1 == queued.size() && typed.empty())
      row += t.muted(" · " + s.keyName(Interactive::SEND_NOW) + " sends now");
    rows.push_back(std::move(row));
  }

  auto region = s.region();
  const bool regionShown = region && region->active();
  if (regionShown) {
    if (!queued.empty()) rows.emplace_back();
    std::string line = t.accent("› ") + t.text(Text::safe(typed)) + caret();
    if (typed.empty()) line += t.muted(typingHint());
    rows.push_back(std::move(line));

    const std::vector<Completion> choices = aheadChoices();
    if (!choices.empty()) {
      const int32_t last = static_cast<int32_t>(choices.size()) - 1;
      const int32_t at = std::clamp(s.aheadAt.load(), 0, last);
      std::optional<Slash> slash =
          s.slashTable().parser().parse(Text::trim(choices[static_cast<size_t>(at)].value));
      const std::string_view hint = slash && s.slashTable().runsWhileWorking(slash->name)
                                        ? "Enter runs now"
                                        : "Enter queues it for after this turn";
      std::vector<std::string> more = s.slashRows(choices, at, hint);
      rows.insert(rows.end(), more.begin(), more.end());
    }
  }

  std::vector<std::string> framed;
  framed.emplace_back();
  if (s.screen()->hasStatus()) {
    framed.push_back(s.rule());
    framed.insert(framed.end(), rows.begin(), rows.end());
  } else {
    framed.insert(framed.end(), rows.begin(), rows.end());
    framed.push_back(s.rule());
    framed.push_back(" " + s.statusText());
    framed.emplace_back();
    framed.push_back(" " + s.shortcuts());
  }
  return framed;
}

void Turns::toggleDetails() {
  Interactive& s = session_;
  const bool now = !s.unfolded.load();
  s.unfolded.store(now);
  if (auto region = s.region()) {
    region->setThinkingHint(detailsHint());
    auto thinking = s.liveThinking.load();
    if (now && thinking)
      region->thinkingLive(thinking);
    else
      region->thinking(std::nullopt);
  }
  s.repaint();
}

void Turns::runWhileWorking(const std::string& text, const Slash& slash) {
  Interactive& s = session_;
  auto region = s.region();
  if (region) region->pause();
  struct Resume {
    std::shared_ptr<LiveRegion> region;
    ~Resume() {
      if (region) region->resume();
    }
  } resume{region};
  s.say("");
  for (const std::string& row : userLines(s.theme(), text)) s.say(row);
  s.say("");
  try {
    if (seams_.command) seams_.command(slash);
  } catch (const LumedaException& e) {
    s.say(s.theme().warning(e.message().empty() ? "Could not do that." : e.message()));
  }
  s.say("");
}

}  // namespace lumeda
