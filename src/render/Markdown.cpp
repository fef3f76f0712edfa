#include "render/Markdown.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "base/Ascii.h"
#include "base/Cleanup.h"
#include "base/Regex.h"
#include "base/Text.h"
#include "render/MarkdownLines.h"

namespace lumeda {

namespace {

using namespace markdown;

// ^([-*_])(\s*\1){2,}\s*$: three or more of one of "-", "*", "_" with white
// space between.
bool isRule(std::string_view t) {
  if (t.empty() || (t[0] != '-' && t[0] != '*' && t[0] != '_')) return false;
  size_t marks = 0;
  for (char c : t) {
    if (c == t[0])
      ++marks;
    else if (!isSpaceChar(c))
      return false;
  }
  return marks >= 3;
}

// ^:?-{1,}:?$: a cell of a table's alignment row.
bool isAlignment(std::string_view cell) {
  if (cell.starts_with(':')) cell.remove_prefix(1);
  if (cell.ends_with(':')) cell.remove_suffix(1);
  return !cell.empty() && cell.find_first_not_of('-') == std::string_view::npos;
}

// The character before `i` is a letter or a digit (any script).
bool letterOrDigitBefore(std::string_view s, size_t i) {
  if (i == 0) return false;
  auto last = static_cast<unsigned char>(s[i - 1]);
  if (last < 0x80) return isAsciiAlnum(last);
  size_t start = i - 1;
  while (start > 0 && i - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80)
    --start;
  static const Regex letter(R"(^[\p{L}\p{Nd}\p{Nl}\p{No}]$)");
  return letter.search(s.substr(start, i - start)).has_value();
}

// The bare URL starting at `start`: up to white space or one of < > " ' `,
// (Kept inline, as this and maybeConstruct were before the rules for a cut
// made their one caller larger.)
// less trailing punctuation and unbalanced closing parentheses. `scanned`,
// when given, is where that search stopped.
[[gnu::always_inline]] inline std::string_view bareUrl(std::string_view s, size_t start,
                                                     size_t* scanned = nullptr) {
  size_t end = start;
  while (end < s.size()) {
    char c = s[end];
    if (isSpaceChar(c) || c == '<' || c == '>' || c == '"' || c == '\'' || c == '`')
      break;
    if (static_cast<unsigned char>(c) >= 0x80) {
      size_t next = end;
      // An ideographic space ends a URL in CJK prose just as a blank does in
      // English (the C1 space has already become a stand-in).
      if (Text::isWideSpace(Text::decode(s, next))) break;
      end = next;
      continue;
    }
    ++end;
  }
  if (scanned) *scanned = end;
  std::string_view url = s.substr(start, end - start);
  // Counted once and kept up to date, so a run of ")" is trimmed in one pass.
  long open = std::count(url.begin(), url.end(), '(');
  long close = std::count(url.begin(), url.end(), ')');
  while (!url.empty()) {
    char last = url.back();
    if (std::string_view(".,;:!?]").find(last) != std::string_view::npos) {
      url.remove_suffix(1);
    } else if (last == ')' && close > open) {
      url.remove_suffix(1);
      --close;
    } else {
      break;
    }
  }
  return url;
}

// The first position from `from` on that may begin an inline construct:
// "`", "*", "[", a "_" before another, an "h" before a "t". Every position
// the inline rules take for more than plain text is among them; the few
// others (an "ht" that does not begin "http") the caller passes over. Words
// with an "h" or a "_" in them thus go by in one run.
[[gnu::always_inline]] inline size_t maybeConstruct(std::string_view s, size_t from) {
  size_t i = from;
#if LUMEDA_ASCII_SSE2
  using namespace Ascii::detail;
  // Sixteen positions at `at`, each with the byte after it.
  auto marks = [&s](size_t at) {
    const Block v = load(s.data() + at), next = load(s.data() + at + 1);
    Block m = _mm_or_si128(_mm_or_si128(equal(v, '`'), equal(v, '*')), equal(v, '['));
    m = _mm_or_si128(m, _mm_and_si128(equal(v, '_'), equal(next, '_')));
    m = _mm_or_si128(m, _mm_and_si128(equal(v, 'h'), equal(next, 't')));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  };
  while (i + 17 <= s.size()) {
    if (unsigned m = marks(i)) return i + static_cast<size_t>(__builtin_ctz(m));
    i += 16;
  }
  // The rest but the last byte: one block ending there, overlapping what was
  // passed over (masked off).
  if (i + 1 < s.size() && s.size() >= 17) {
    const size_t start = s.size() - 17;
    if (unsigned m = marks(start) & (~0u << (i - start)))
      return start + static_cast<size_t>(__builtin_ctz(m));
    i = s.size() - 1;
  }
#endif
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '`' || c == '*' || c == '[') return i;
    if (i + 1 < s.size() && ((c == '_' && s[i + 1] == '_') || (c == 'h' && s[i + 1] == 't')))
      return i;
  }
  return s.size();
}

// Finds a two-character marker from a position on, remembering where a
// search already failed so a run of unmatched markers costs one scan.
class MarkerFinder {
 public:
  MarkerFinder(std::string_view s, std::string_view marker) : s_(s), marker_(marker) {}
  size_t find(size_t from) {
    if (from >= failedFrom_) return std::string_view::npos;
    size_t at = s_.find(marker_, from);
    if (at == std::string_view::npos) failedFrom_ = from;
    return at;
  }

 private:
  std::string_view s_;
  std::string_view marker_;
  size_t failedFrom_ = std::string_view::npos;
};

Markdown::Align alignmentOf(std::string_view cell) {
  std::string_view c = Text::trimmed(cell);
  bool starts = c.starts_with(':');
  bool ends = c.ends_with(':');
  if (starts && ends) return Markdown::Align::CENTRE;
  if (ends) return Markdown::Align::RIGHT;
  return Markdown::Align::LEFT;
}

// Byte offsets of each code point of `s`, and s.size() at the end.
std::vector<size_t> codePointOffsets(std::string_view s) {
  std::vector<size_t> offsets;
  size_t pos = 0;
  while (pos < s.size()) {
    offsets.push_back(pos);
    Text::decode(s, pos);
  }
  offsets.push_back(s.size());
  return offsets;
}

std::vector<std::string> wrap(std::string_view text, size_t width) {
  std::vector<std::string> lines;
  std::string current;
  size_t currentLength = 0;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (isBlankChar(text[i]) || text[i] == '\n')) ++i;
    size_t start = i;
    while (i < text.size() && !isBlankChar(text[i]) && text[i] != '\n') ++i;
    if (i == start) break;
    std::string_view word = text.substr(start, i - start);
    std::vector<size_t> offsets = codePointOffsets(word);
    size_t length = offsets.size() - 1;
    size_t first = 0;
    while (length - first > width) {
      if (!current.empty()) {
        lines.push_back(std::move(current));
        current.clear();
        currentLength = 0;
      }
      lines.emplace_back(word.substr(offsets[first], offsets[first + width] - offsets[first]));
      first += width;
    }
    if (first == length) continue;
    std::string_view rest = word.substr(offsets[first]);
    size_t restLength = length - first;
    if (!current.empty() && currentLength + 1 + restLength > width) {
      lines.push_back(std::move(current));
      current.clear();
      currentLength = 0;
    }
    if (!current.empty()) {
      current += ' ';
      ++currentLength;
    }
    current += rest;
    currentLength += restLength;
  }
  if (!current.empty()) lines.push_back(std::move(current));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

std::vector<std::string> cellLines(std::string_view cell, size_t width) {
  if (visibleLength(cell) <= width) return {std::string(cell)};
  return wrap(stripAnsi(cell), width);
}

// A ready run of 64 line-drawing dashes ("─"), with fifteen blanks after it
// so that a table's rules may read it sixteen bytes at a time.
constexpr size_t DASH_RUN = 64;
const std::string& dashRun() {
  static const std::string run = [] {
    std::string r;
    for (size_t i = 0; i < DASH_RUN; ++i) r += "─";
    return r + std::string(15, ' ');
  }();
  return run;
}

// Appends `count` dashes, in pieces of the ready run.
void appendDashes(std::string& out, size_t count) {
  const size_t each = std::string_view("─").size();
  while (count > 0) {
    const size_t n = std::min(count, DASH_RUN);
    out.append(dashRun(), 0, n * each);
    count -= n;
  }
}

std::string pad(std::string_view text, size_t width, Markdown::Align align) {
  size_t length = visibleLength(text);
  size_t gap = width > length ? width - length : 0;
  switch (align) {
    case Markdown::Align::RIGHT:
      return std::string(gap, ' ') + std::string(text);
    case Markdown::Align::CENTRE:
      return std::string(gap / 2, ' ') + std::string(text) + std::string(gap - gap / 2, ' ');
    case Markdown::Align::LEFT:
      break;
  }
  return std::string(text) + std::string(gap, ' ');
}

// Narrows the widest column (the leftmost of equals) one at a time until the
// sum fits the budget or the widest is down to 3. Computed as a water level
// instead of step by step, so a very wide cell costs no more than a narrow one.
void shrink(std::vector<size_t>& widths, size_t budget) {
  auto sumAt = [&](size_t level) {
    size_t sum = 0;
    for (size_t w : widths) sum += std::min(w, level);
    return sum;
  };
  size_t widest = widths.empty() ? 0 : *std::max_element(widths.begin(), widths.end());
  if (sumAt(widest) <= budget || widest <= 3) return;
  if (sumAt(3) > budget) {
    for (size_t& w : widths) w = std::min<size_t>(w, 3);
    return;
  }
  // The highest level (at least 3) whose capped sum fits; the level above it
  // does not, so some of the columns wider than the level keep one more.
  size_t low = 3, high = widest - 1;
  while (low < high) {
    size_t mid = low + (high - low + 1) / 2;
    if (sumAt(mid) <= budget)
      low = mid;
    else
      high = mid - 1;
  }
  size_t level = low;
  size_t excess = sumAt(level + 1) - budget;
  for (size_t& w : widths) {
    if (w > level) {
      if (excess > 0) {
        w = level;
        --excess;
      } else {
        w = level + 1;
      }
    }
  }
}

}  // namespace

Markdown::Markdown(const Theme& theme, std::function<int()> width, Links links)
    : theme_(theme),
      width_(std::move(width)),
      links_(std::move(links)),
      env_(Platform::environment()),
      home_(Links::home()) {}

int Markdown::widthNow() const { return width_ ? width_() : 0; }

std::string Markdown::feed(std::string_view piece) {
  std::string out;
  feedTo(out, piece);
  return out;
}

void Markdown::feedTo(std::string& out, std::string_view piece) {
  partial_.append(piece);
  size_t start = 0;
  size_t lf;
  std::string made;
  while ((lf = partial_.view().find('\n', std::max(start, scanned_))) != std::string_view::npos) {
    std::string_view raw(partial_.data() + start, lf - start);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    // Most lines are safe as they came: no copy is made of those.
    std::string_view safe = raw;
    if (!alreadySafe(raw)) {
      made = Text::safe(raw);
      safe = made;
    }
    start = lf + 1;
    if (continuing_) {
      restOfLineTo(out, safe);
      continue;
    }
    if (!inFence_ && leftTrim(safe).starts_with('|')) {
      tableText_.append(safe);
      tableEnds_.push_back(tableText_.size());
      continue;
    }
    flushTableTo(out);
    gather(out, line(safe));
    out += '\n';
  }
  if (start > 0) {
    nextTry_ = piecesFrom_;
    safeEnd_ = 0;
  }
  // One erase per piece: the unfinished line moves once, not once per line.
  partial_.erasePrefix(start);
  scanned_ = partial_.size();
  if (piecesFrom_ > 0 && partial_.size() >= nextTry_ && !inFence_) linePieceTo(out);
}

std::string Markdown::finish() {
  std::string_view rest = partial_.view();
  if (rest.ends_with('\r')) rest.remove_suffix(1);
  // The last line may be the whole answer: it is neither copied to be made
  // safe when it already is, nor copied again behind an empty output.
  std::string made;
  std::string_view safe = rest;
  if (!alreadySafe(rest)) {
    made = Text::safe(rest);
    safe = made;
  }
  bool hasRest = !partial_.empty();
  std::string out;
  if (continuing_) {
    // Even with nothing after the last piece, the line is ended.
    restOfLineTo(out, safe);
    hasRest = false;
  } else if (!inFence_ && leftTrim(safe).starts_with('|')) {
    tableText_.append(safe);
    tableEnds_.push_back(tableText_.size());
    hasRest = false;
  }
  flushTableTo(out);
  if (hasRest) {
    gather(out, line(safe));
    out += '\n';
  }
  partial_.clear();
  scanned_ = 0;
  nextTry_ = piecesFrom_;
  safeEnd_ = 0;
  inFence_ = false;
  return out;
}

std::string Markdown::render(std::string_view text) {
  std::string out = feed(text);
  out += finish();
  return out;
}

std::string Markdown::renderInline(std::string_view line) { return inlineRules(Text::safe(line)); }

std::string Markdown::line(std::string_view raw) {
  std::string_view t = leftTrim(raw);
  size_t indent = raw.size() - t.size();

  if (t.starts_with("```") || t.starts_with("~~~")) {
    inFence_ = !inFence_;
    std::string language = Text::trim(t.substr(3));
    if (inFence_ && !language.empty()) return "  " + theme_.muted(language);
    return "";
  }
  if (inFence_) return "  " + theme_.code(raw);
  if (t.empty()) return "";
  // Each pattern is anchored at the first character, which it names.
  const char first = t.front();
  if (auto h = first == '#' ? heading(t) : std::nullopt) {
    std::string text = inlineRules(h->text);
    if (h->level <= 2) return theme_.bold(theme_.accent(text));
    return theme_.bold(text);
  }
  if (isRule(t)) {
    std::string out;
    appendDashes(out, static_cast<size_t>(std::clamp(widthNow(), 10, 80)));
    return theme_.muted(out);
  }
  if (t.starts_with('>')) return theme_.muted("│ ") + theme_.muted(inlineRules(leftTrim(t.substr(1))));
  if (auto b = bullet(t)) {
    std::string mark;
    if (!b->box)
      mark = theme_.accent("•");
    else if (b->box == ' ')
      mark = theme_.accent("☐");
    else
      mark = theme_.success("☑");
    return std::string(indent + 2, ' ') + mark + " " + inlineRules(b->text);
  }
  if (auto n = numbered(t)) {
    return std::string(indent + 2, ' ') + theme_.accent(std::string(n->number) + ".") + " " +
           inlineRules(n->text);
  }
  return inlineRules(raw);
}

void Markdown::remember(std::string_view label, std::string_view url) {
  if (!remembers_) return;
  // Most URLs are absolute already and are looked up where they lie.
  std::string joined;
  std::string_view absolute = url;
  if (links_.joinsServer(url)) absolute = joined = links_.absolute(url);
  auto hash = [](std::string_view s) { return std::hash<std::string_view>{}(s); };
  // Kept at most half full, so a search soon reaches a free slot.
  if ((found_.size() + 1) * 2 > foundSlots_.size()) {
    std::vector<uint32_t> slots(std::max<size_t>(64, foundSlots_.size() * 2), 0);
    const size_t mask = slots.size() - 1;
    for (size_t i = 0; i < found_.size(); ++i) {
      size_t at = hash(foundUrl(found_[i])) & mask;
      while (slots[at] != 0) at = (at + 1) & mask;
      slots[at] = static_cast<uint32_t>(i + 1);
    }
    foundSlots_ = std::move(slots);
  }
  const size_t mask = foundSlots_.size() - 1;
  size_t at = hash(absolute) & mask;
  for (; foundSlots_[at] != 0; at = (at + 1) & mask)
    if (foundUrl(found_[foundSlots_[at] - 1]) == absolute) return;
  foundSlots_[at] = static_cast<uint32_t>(found_.size() + 1);
  std::lock_guard lock(foundLock_);
  found_.push_back({foundText_.size(), label.size(), absolute.size()});
  foundText_.append(label);
  foundText_.append(absolute);
}

Markdown::Found Markdown::found() const {
  std::lock_guard lock(foundLock_);
  Found out;
  out.reserve(found_.size());
  for (const FoundLink& link : found_)
    out.emplace_back(foundText_.view().substr(link.at, link.labelSize), foundUrl(link));
  return out;
}

void Markdown::codeSpanTo(std::string& out, std::string_view code) {
  std::string on;
  if (theme_.depth() != ColourDepth::NONE) on = theme_.fg("code");
  const std::string_view off = on.empty() ? std::string_view() : Theme::RESET;
  if (auto target = Links::fileTarget(code, env_, home_)) {
    remember(code, *target);
    links_.linkTo(out, code, *target, on, off);
    return;
  }
  out += on;
  out += code;
  out += off;
}

void Markdown::linkTo(std::string& out, std::string_view label, std::string_view url) {
  remember(label, url);
  if (theme_.depth() == ColourDepth::NONE) {
    links_.linkTo(out, label, url);
    return;
  }
  std::string on(Theme::UNDERLINE);
  on += theme_.fg("accent");
  std::string off(Theme::RESET);
  off += Theme::NOT_UNDERLINE;
  links_.linkTo(out, label, url, on, off);
}

std::string Markdown::inlineRules(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 4);
  inlineRulesTo(out, s);
  return out;
}

void Markdown::inlineRulesTo(std::string& out, std::string_view s, Cut* cut) {
  const bool PARTIAL = cut != nullptr;
  constexpr size_t npos = std::string_view::npos;
  MarkerFinder stars(s, "**"), unders(s, "__");
  // Every "[" up to the same "]" shares the tail after it, and tails share
  // the run of URL characters they start in: each is scanned once, so a long
  // run of "[" or of unclosed "](" is not rescanned for each.
  size_t closeBracket = 0;
  bool closeKnown = false;
  size_t runFrom = npos, runStop = npos;
  auto urlStop = [&](size_t from) {
    if (runFrom != npos && from >= runFrom && from <= runStop) return runStop;
    // ")" or the white space of isSpaceChar.
    const size_t u = Ascii::anyOf<')', ' ', '\t', '\n', '\r', '\f', '\v'>(s, from);
    runFrom = from;
    runStop = u;
    return u;
  };

  // The characters that can begin a construct; any other is copied as it is.
  // An "h" that does not start "http", or a lone "_", begins nothing either:
  // words go by in one run instead of stopping at each such letter.
  static constexpr std::array<bool, 256> starters = [] {
    std::array<bool, 256> t{};
    for (unsigned char c : {'`', '*', '_', '[', 'h'}) t[c] = true;
    return t;
  }();
  auto plain = [&](size_t at) {
    const char c = s[at];
    if (!starters[static_cast<unsigned char>(c)]) return true;
    if (c == 'h') return s.substr(at, 4) != "http";
    if (c == '_') return at + 1 >= s.size() || s[at + 1] != '_';
    return false;
  };

  // For a cut: the short looks ahead (a construct's first bytes, up to
  // "https://") are answered by the text only this far from its end; a
  // search that fails may succeed in more text, so the rules stop there.
  constexpr size_t PEEK = 8;
  // A blank before a place keeps the look back for a letter the same on
  // both sides of a cut there.
  auto mayCutAt = [&](size_t at) { return at > 0 && isBlankChar(s[at - 1]); };

  size_t i = 0;
  while (i < s.size()) {
    if (PARTIAL) {
      if (i + PEEK > s.size()) return;
      if (mayCutAt(i)) *cut = {i, out.size()};
    }
    char c = s[i];
    if (plain(i)) {
      size_t run = i + 1;
      while ((run = maybeConstruct(s, run)) < s.size() && plain(run)) ++run;
      if (PARTIAL && run + PEEK > s.size()) {
        // The run is plain as far as its bytes are seen whole; the last
        // blank there is a place the rules would pass just the same.
        const size_t seen = std::min(run, s.size() - PEEK);
        const size_t blank = s.substr(i, seen - i).find_last_of(" \t");
        if (blank != npos) {
          out.append(s, i, blank + 1);
          *cut = {i + blank + 1, out.size()};
        }
        return;
      }
      out.append(s, i, run - i);
      i = run;
      continue;
    }
    if (c == '`') {
      size_t close = s.find('`', i + 1);
      if (close != npos) {
        codeSpanTo(out, s.substr(i + 1, close - i - 1));
        i = close + 1;
        continue;
      }
      if (PARTIAL) return;
    }
    if ((c == '*' || c == '_') && i + 1 < s.size() && s[i + 1] == c) {
      size_t close = (c == '*' ? stars : unders).find(i + 3);
      if (close != npos) {
        // Written in place: a cell or line of many bold words makes no string
        // for each.
        const bool styled = theme_.depth() != ColourDepth::NONE;
        if (styled) out += Theme::BOLD;
        inlineRulesTo(out, s.substr(i + 2, close - i - 2));
        if (styled) out += Theme::NOT_BOLD;
        i = close + 2;
        continue;
      }
      if (PARTIAL) return;
    }
    if (c == '*' && i + 1 < s.size() && s[i + 1] != ' ') {
      size_t close = s.find('*', i + 2);
      if (close != npos && s[close - 1] != ' ') {
        if (theme_.depth() == ColourDepth::NONE) {
          out += s.substr(i + 1, close - i - 1);
        } else {
          out += Theme::ITALIC;
          out += s.substr(i + 1, close - i - 1);
          out += Theme::NOT_ITALIC;
        }
        i = close + 1;
        continue;
      }
      if (PARTIAL && close == npos) return;
    }
    if (c == '[') {
      if (!closeKnown || (closeBracket != npos && closeBracket <= i)) {
        closeBracket = s.find(']', i + 1);
        closeKnown = true;
      }
      if (PARTIAL && closeBracket == npos) return;
      if (closeBracket != npos && closeBracket > i + 1) {
        // "[label](url)": a label without "]", a URL without ")" or white space.
        size_t q = closeBracket;
        if (PARTIAL && q + 1 >= s.size()) return;
        if (q + 1 < s.size() && s[q + 1] == '(') {
          size_t stop = urlStop(q + 2);
          if (PARTIAL && stop >= s.size()) return;
          if (stop > q + 2 && stop < s.size() && s[stop] == ')') {
            std::string_view label = s.substr(i + 1, q - i - 1);
            std::string_view url = s.substr(q + 2, stop - q - 2);
            linkTo(out, label, url);
            i = stop + 1;
            continue;
          }
        }
      }
    }
    if (c == 'h' && (s.substr(i).starts_with("http://") || s.substr(i).starts_with("https://")) &&
        !letterOrDigitBefore(s, i)) {
      size_t scanned = 0;
      std::string_view url = bareUrl(s, i, &scanned);
      // More text could lengthen a URL that runs to the end.
      if (PARTIAL && scanned == s.size()) return;
      // Nine characters as the person counts them, not bytes.
      if (Text::utf16Length(url) >= 9) {
        linkTo(out, url, url);
        i += url.size();
        continue;
      }
    }
    out += c;
    ++i;
  }
}

namespace {

// Calls `each(at)` for every byte of `s` from `from` on that is one of
// "\", "`" and "|", in order; `each` returns where to go on from (past `at`),
// so it may pass over the byte after. A row is read a block at a time and
// each such byte taken from the block's mask, not found by a search apiece.
template <typename Each>
void eachCellMark(std::string_view s, size_t from, Each each) {
  size_t next = from;
#if LUMEDA_ASCII_SSE2
  using namespace Ascii::detail;
  auto marks = [&s](size_t at) {
    const Block v = load(s.data() + at);
    return static_cast<unsigned>(_mm_movemask_epi8(
        _mm_or_si128(_mm_or_si128(equal(v, '\\'), equal(v, '`')), equal(v, '|'))));
  };
  auto take = [&](size_t at, unsigned m) {
    while (m != 0) {
      const size_t j = at + static_cast<size_t>(__builtin_ctz(m));
      m &= m - 1;
      if (j >= next) next = each(j);
    }
  };
  size_t block = from;
  while (block + 16 <= s.size()) {
    take(block, marks(block));
    block = std::max(block + 16, next);
  }
  // The rest: one block ending with the text, what was passed over masked off.
  if (block < s.size() && s.size() >= 16) {
    const size_t start = s.size() - 16;
    take(start, marks(start) & (~0u << (block - start)));
    return;
  }
  next = std::max(next, block);
#endif
  while (next < s.size()) {
    const char c = s[next];
    next = c == '\\' || c == '`' || c == '|' ? each(next) : next + 1;
  }
}

// Narrows [begin, end) of `s` past the bytes up to blank at both ends, as Text::trimmed.
void trimRange(std::string_view s, size_t& begin, size_t& end) {
  while (begin < end && static_cast<unsigned char>(s[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(s[end - 1]) <= 0x20) --end;
}

// Whether the inline rules give `s` back as it is: no byte of it can begin a
// construct. `readable` bytes from s.data() on may be read (at least
// s.size()): a short text inside a larger one is then read as one block.
bool nothingToStyle(std::string_view s, [[maybe_unused]] size_t readable) {
  size_t i = 0;
#if LUMEDA_ASCII_SSE2
  using namespace Ascii::detail;
  auto marks = [&s](size_t at) {
    const Block v = load(s.data() + at);
    const Block m = _mm_or_si128(_mm_or_si128(_mm_or_si128(equal(v, '`'), equal(v, '*')),
                                              _mm_or_si128(equal(v, '_'), equal(v, '['))),
                                 equal(v, 'h'));
    return static_cast<unsigned>(_mm_movemask_epi8(m));
  };
  for (; i + 16 <= s.size(); i += 16)
    if (marks(i) != 0) return false;
  if (i < s.size() && i + 16 <= readable) return (marks(i) & ((1u << (s.size() - i)) - 1)) == 0;
#endif
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '`' || c == '*' || c == '_' || c == '[' || c == 'h') return false;
  }
  return true;
}

// Copies `n` bytes from `from` to `to` sixteen at a time: up to fifteen bytes
// more are read after `from + n` and written after `to + n`, where the caller
// has room for them. A cell or a bar of a few bytes then costs a store or two
// instead of a call.
inline void copyInSixteens(char* to, const char* from, size_t n) {
  for (size_t i = 0; i < n; i += 16) std::memcpy(to + i, from + i, 16);
}

// The three corners and joints of a rule are three bytes each, as are its dashes.
constexpr size_t JOINT = std::string_view("┼").size();

}  // namespace

// The cells of one row, as ranges of it, each trimmed (trimming the range is
// trimming the cell: an escaped bar is no blank). An escaped bar is a bar of
// the cell; a bar inside a code span does not end it.
void Markdown::splitCells(std::string_view row, size_t base, std::vector<CellSpan>& spans) {
  size_t rowBegin = 0, rowEnd = row.size();
  trimRange(row, rowBegin, rowEnd);
  const std::string_view trimmed = row.substr(rowBegin, rowEnd - rowBegin);
  const size_t offset = base + rowBegin;
  bool inCode = false;
  bool escaped = false;
  // A leading bar opens the row and makes no cell.
  size_t begin = trimmed.starts_with('|') ? 1 : 0;
  auto cell = [&](size_t end) {
    size_t b = begin;
    trimRange(trimmed, b, end);
    spans.push_back({offset + b, offset + end, escaped});
  };
  eachCellMark(trimmed, begin, [&](size_t i) {
    const char c = trimmed[i];
    if (c == '\\') {
      if (i + 1 < trimmed.size() && trimmed[i + 1] == '|') {
        escaped = true;
        return i + 2;
      }
    } else if (c == '`') {
      inCode = !inCode;
    } else if (!inCode) {
      cell(i);
      escaped = false;
      begin = i + 1;
    }
    return i + 1;
  });
  cell(trimmed.size());
  // A closing bar makes no cell either: what follows it is blank.
  if (trimmed.ends_with('|') && spans.back().begin == spans.back().end) spans.pop_back();
}

inline std::string_view Markdown::cellText(const CellSpan& span, std::string& scratch) const {
  const std::string_view raw = tableText_.view().substr(span.begin, span.end - span.begin);
  if (!span.escaped) return raw;
  scratch.clear();
  size_t from = 0;
  for (size_t at; (at = raw.find("\\|", from)) != std::string_view::npos; from = at + 2) {
    scratch.append(raw, from, at - from);
    scratch += '|';
  }
  scratch.append(raw, from);
  return scratch;
}

void Markdown::flushTableTo(std::string& out) {
  if (tableEnds_.empty()) return;
  // The rows are let go of on every path, also when rendering them fails;
  // a table that fails leaves nothing of it in `out`.
  const size_t before = out.size();
  withCleanUp(
      [&] {
        try {
          drawnTableTo(out);
        } catch (...) {
          out.resize(before);
          throw;
        }
      },
                     [this] {
                       tableText_.clear();
                       tableEnds_.clear();
                       spans_.clear();
                       spanRows_.clear();
                       grid_.text.clear();
                       grid_.cells.clear();
                       grid_.rows.clear();
                       // Kept for the next table, unless a large one grew them.
                       if (grid_.text.capacity() > KEPT_TABLE_BYTES ||
                           spans_.capacity() * sizeof(CellSpan) > KEPT_TABLE_BYTES ||
                           grid_.cells.capacity() * sizeof(Grid::Cell) > KEPT_TABLE_BYTES) {
                         spans_ = {};
                         spanRows_ = {};
                         grid_ = {};
                       }
                     });
}

void Markdown::drawnTableTo(std::string& out) {
  const size_t rowCount = tableEnds_.size();
  auto rowStart = [this](size_t r) { return r == 0 ? 0 : tableEnds_[r - 1]; };
  auto row = [&](size_t r) {
    return tableText_.view().substr(rowStart(r), tableEnds_[r] - rowStart(r));
  };

  std::string scratch;
  bool drawn = false;
  std::vector<Align> aligns;
  if (rowCount >= 2) {
    splitCells(row(1), rowStart(1), spans_);
    drawn = !spans_.empty();
    for (const CellSpan& span : spans_) {
      const std::string_view cell = cellText(span, scratch);
      drawn = drawn && isAlignment(cell);
      aligns.push_back(alignmentOf(cell));
    }
    spans_.clear();
  }
  // The rows but the alignment row, split where they lie: a cell is copied
  // only once, by the inline rules writing it.
  if (drawn) {
    // Every row is padded to the widest one, so a few hundred kilobytes of
    // answer (one row of many cells, then many short rows) would be drawn as
    // gigabytes. Past MAX_DRAWN_CELLS the rows are shown as they came.
    size_t columns = aligns.size();
    spanRows_.reserve(rowCount);
    for (size_t r = 0; r < rowCount; ++r) {
      if (r == 1) continue;
      spanRows_.push_back(spans_.size());
      splitCells(row(r), rowStart(r), spans_);
      columns = std::max(columns, spans_.size() - spanRows_.back());
    }
    spanRows_.push_back(spans_.size());
    drawn = columns <= MAX_DRAWN_CELLS / (rowCount - 1);
  }
  if (!drawn) {
    for (size_t r = 0; r < rowCount; ++r) {
      inlineRulesTo(out, row(r));
      out += '\n';
    }
    return;
  }
  Grid& rendered = grid_;
  rendered.text.reserve(tableText_.size() + tableText_.size() / 4);
  rendered.cells.reserve(spans_.size());
  rendered.rows.reserve(rowCount - 1);
  for (size_t r = 0; r + 1 < spanRows_.size(); ++r) {
    const size_t first = rendered.cells.size();
    const size_t rowBegin = rendered.text.size();
    rendered.rows.push_back(first);
    for (size_t k = spanRows_[r]; k < spanRows_[r + 1]; ++k) {
      const size_t begin = rendered.text.size();
      const std::string_view cell = cellText(spans_[k], scratch);
      // A cell where no construct can begin (a name, a number) is itself.
      if (nothingToStyle(cell, spans_[k].escaped ? cell.size()
                                                 : tableText_.size() - spans_[k].begin))
        rendered.text += cell;
      else
        inlineRulesTo(rendered.text, cell);
      rendered.cells.push_back({begin, rendered.text.size(), 0});
    }
    // A row written as printable ASCII, the common case, is a column a byte:
    // one scan of the row tells, instead of measuring each cell.
    const std::string_view written = std::string_view(rendered.text).substr(rowBegin);
    const bool plain = Ascii::nonPrintable(written) == written.size();
    for (size_t k = first; k < rendered.cells.size(); ++k) {
      Grid::Cell& cell = rendered.cells[k];
      cell.length = plain ? cell.end - cell.begin
                          : visibleLength(std::string_view(rendered.text).substr(
                                cell.begin, cell.end - cell.begin));
    }
  }
  // Room to read each cell sixteen bytes at a time (see copyInSixteens).
  rendered.text.append(15, ' ');
  drawTable(out, rendered, std::move(aligns));
}

void Markdown::drawTable(std::string& out, const Grid& rows, std::vector<Align> aligns) {
  size_t columns = aligns.size();
  for (size_t r = 0; r < rows.rowCount(); ++r) columns = std::max(columns, rows.width(r));
  aligns.resize(columns, Align::LEFT);

  std::vector<size_t> widths(columns, 1);
  for (size_t r = 0; r < rows.rowCount(); ++r)
    for (size_t c = 0; c < rows.width(r); ++c) widths[c] = std::max(widths[c], rows.at(r, c).length);

  long available = static_cast<long>(widthNow()) - 3 * static_cast<long>(columns) - 2;
  size_t budget = std::max<long>(3 * static_cast<long>(columns), available);
  size_t natural = 0;
  for (size_t width : widths) natural += width;
  shrink(widths, budget);
  // Shrinking only narrows: when the sum is the same, every cell fits.
  size_t drawnSum = 0;
  for (size_t width : widths) drawnSum += width;
  const bool allFit = drawnSum == natural;

  // The frame's colour, asked once for the table.
  const bool coloured = theme_.depth() != ColourDepth::NONE;
  const std::string on = coloured ? theme_.fg("muted") : std::string();
  const std::string_view off = coloured ? Theme::RESET : std::string_view();
  const std::string_view boldOn = coloured ? Theme::BOLD : std::string_view();
  const std::string_view boldOff = coloured ? Theme::NOT_BOLD : std::string_view();
  std::string bar = on;
  bar += "│";
  bar += off;
  // The bar and the header's styling with room to be read sixteen bytes at a time.
  const size_t barSize = bar.size();
  bar.append(15, ' ');
  std::string bold(boldOn);
  bold += boldOff;
  bold.append(15, ' ');
  static constexpr char BLANKS[16] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ',
                                      ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

  // Room for the whole table at once, but for wrapped cells: three rules of
  // dashes of three bytes each, and each row's cells, padding and bars.
  size_t inner = 0;
  for (size_t width : widths) inner += width + 2;
  // Fifteen more for what a copy in sixteens writes past its end.
  const size_t rowRoom =
      inner + (columns + 1) * barSize + columns * (boldOn.size() + boldOff.size()) + 1 + 15;
  // The table is laid down through a pointer into room made ahead of it,
  // in the string's capacity reserved for the whole table at once; only a
  // row with a wrapped cell is appended the usual way.
  const size_t topSize = on.size() + JOINT * (inner + columns + 1) + off.size() + 1;
  const size_t topAt = out.size();
  out.reserve(topAt + 3 * topSize + rows.text.size() + rows.rowCount() * rowRoom);
  char* p = out.data() + topAt;
  // Room for `need` more bytes at `p`, made a piece at a time: a large block
  // of blanks made at once costs more than the few rows it saves calls for.
  auto room = [&](size_t need) {
    const size_t at = static_cast<size_t>(p - out.data());
    if (out.size() - at < need) {
      out.resize(at + std::max<size_t>(need, 1024));
      p = out.data() + at;
    }
  };
  // Pieces of a few bytes, most of them: copied in sixteens, not by a call.
  auto put = [&p](const char* from, size_t n) {
    copyInSixteens(p, from, n);
    p += n;
  };
  auto blanks = [&p](size_t n) {
    for (size_t i = 0; i < n; i += 16) std::memcpy(p + i, BLANKS, 16);
    p += n;
  };
  // The top rule: the dashes of each column copied from the ready run.
  auto dashes = [&](size_t count) {
    while (count > 0) {
      const size_t n = std::min(count, DASH_RUN);
      put(dashRun().data(), n * JOINT);
      count -= n;
    }
  };
  // Pieces of a known size, once a table.
  auto putExact = [&p](std::string_view s) {
    if (s.empty()) return;
    std::memcpy(p, s.data(), s.size());
    p += s.size();
  };
  room(topSize + 15);
  putExact(on);
  putExact("┌");
  for (size_t c = 0; c < columns; ++c) {
    dashes(widths[c] + 2);
    putExact(c + 1 < columns ? "┬" : "┐");
  }
  putExact(off);
  *p++ = '\n';
  // The other rules are the top one with other corners and joints.
  auto ruleLikeTop = [&](std::string_view left, std::string_view mid, std::string_view right) {
    room(topSize + 15);
    std::memcpy(p, out.data() + topAt, topSize);
    char* joint = p + on.size();
    std::memcpy(joint, left.data(), JOINT);
    for (size_t c = 0; c < columns; ++c) {
      joint += JOINT * (widths[c] + 3);
      std::memcpy(joint, (c + 1 < columns ? mid : right).data(), JOINT);
    }
    p += topSize;
  };
  for (size_t r = 0; r < rows.rowCount(); ++r) {
    const size_t cellCount = rows.width(r);
    bool fits = true;
    for (size_t c = 0; c < cellCount && fits && !allFit; ++c) fits = rows.at(r, c).length <= widths[c];
    const std::string_view before = r == 0 ? boldOn : std::string_view();
    const std::string_view after = r == 0 ? boldOff : std::string_view();
    if (fits) {
      // The common row: one line, each cell padded in place.
      room(rowRoom + (cellCount == 0 ? 0 : rows.at(r, cellCount - 1).end - rows.at(r, 0).begin));
      put(bar.data(), barSize);
      for (size_t c = 0; c < columns; ++c) {
        const size_t length = c < cellCount ? rows.at(r, c).length : 0;
        const size_t gap = widths[c] > length ? widths[c] - length : 0;
        const size_t lead = aligns[c] == Align::RIGHT    ? gap
                            : aligns[c] == Align::CENTRE ? gap / 2
                                                         : 0;
        *p++ = ' ';
        put(bold.data(), before.size());
        blanks(lead);
        if (c < cellCount) put(rows.text.data() + rows.at(r, c).begin, rows.at(r, c).end - rows.at(r, c).begin);
        blanks(gap - lead);
        put(bold.data() + before.size(), after.size());
        *p++ = ' ';
        put(bar.data(), barSize);
      }
      *p++ = '\n';
    } else {
      // Written behind what is laid down so far, then room is made again for
      // the rows still to come.
      const size_t at = static_cast<size_t>(p - out.data());
      out.resize(at);
      std::vector<std::vector<std::string>> lines(columns);
      size_t tallest = 1;
      for (size_t c = 0; c < columns; ++c) {
        lines[c] = cellLines(c < cellCount ? rows.cell(r, c) : std::string_view(), widths[c]);
        tallest = std::max(tallest, lines[c].size());
      }
      for (size_t k = 0; k < tallest; ++k) {
        out.append(bar, 0, barSize);
        for (size_t c = 0; c < columns; ++c) {
          out += ' ';
          out += before;
          out += pad(k < lines[c].size() ? std::string_view(lines[c][k]) : std::string_view(),
                     widths[c], aligns[c]);
          out += after;
          out += ' ';
          out.append(bar, 0, barSize);
        }
        out += '\n';
      }
      p = out.data() + out.size();
    }
    if (r == 0 && rows.rowCount() > 1) ruleLikeTop("├", "┼", "┤");
  }
  ruleLikeTop("└", "┴", "┘");
  out.resize(static_cast<size_t>(p - out.data()));
}

}  // namespace lumeda
