#include "voice/Speakable.h"

#include <array>

#include "base/Regex.h"

namespace lumeda {

namespace {

struct Rule {
  Regex pattern;
  std::string_view replacement;
};

// In this order: fences before inline code so code blocks vanish whole, links
// before bare addresses so a link's target goes with it. Emphasis comes
// between inline code and headings, as its own pass (`emphasis` below).
constexpr size_t EMPHASIS_AFTER = 3;
const std::array<Rule, 8>& rules() {
  static const std::array<Rule, 8> all = {{
      // \z, the very end: "$" would also match before a final line feed,
      // which would then stay behind.
      {Regex("```[^\\n]*\\n[\\s\\S]*?(```|\\z)"), "\n"},
      {Regex("!?\\[([^\\]]*)]\\([^)]*\\)"), "$1"},
      {Regex("`([^`]*)`"), "$1"},
      {Regex("(?m)^\\s{0,3}#{1,6}\\s+"), ""},
      {Regex("(?m)^\\s*([-*+]|\\d+[.)])\\s+"), ""},
      {Regex("(?m)^\\s*>\\s?"), ""},
      {Regex("(?m)^\\s*\\|?\\s*:?-{3,}.*$"), ""},
      {Regex("https?://\\S+"), "a link"},
  }};
  return all;
}

// Replaces every match, left to right, without overlaps. "$n" names a group;
// everything else in the replacement is literal.
std::string replaceEvery(const Rule& rule, std::string_view text) {
  std::string out;
  size_t from = 0, copied = 0;
  while (from <= text.size()) {
    auto m = rule.pattern.search(text, from);
    if (!m) break;
    out.append(text.substr(copied, m->start() - copied));
    std::string_view r = rule.replacement;
    if (r.size() == 2 && r[0] == '$') {
      out.append(m->group(static_cast<size_t>(r[1] - '0')));
    } else {
      out.append(r);
    }
    copied = m->end();
    from = m->end() > m->start() ? m->end() : m->end() + 1;
  }
  out.append(text.substr(copied));
  return out;
}

// A pass that runs into the match limit leaves the text as it was.
std::string replaceAll(const Rule& rule, std::string_view text) {
  try {
    return replaceEvery(rule, text);
  } catch (const RegexError&) {
    return std::string(text);
  }
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Emphasis: the marker "**", "__", "*", "_" or "~~" (tried in that order),
// then the shortest run of text on one line that starts and ends with a
// character other than white space, then the same marker; replaced by the
// text between the markers. As the pattern
// (\*\*|__|\*|_|~~)(?=\S)(.+?)(?<=\S)\1 would, but in linear time: tried
// from every start, that pattern scans to the end of the line each time, and
// an answer with one long line of lone markers would hold the turn for minutes.
std::string emphasis(std::string_view text) {
  static constexpr std::string_view markers[] = {"**", "__", "*", "_", "~~"};
  const size_t n = text.size();
  // For each marker, the nearest closing at or after each offset: the marker
  // there with something other than white space right before it.
  std::array<std::vector<size_t>, 5> closing;
  for (size_t m = 0; m < 5; ++m) {
    std::vector<size_t>& next = closing[m];
    next.assign(n + 1, std::string_view::npos);
    for (size_t p = n; p-- > 0;) {
      bool closes = p > 0 && !isSpace(text[p - 1]) && text.substr(p).starts_with(markers[m]);
      next[p] = closes ? p : next[p + 1];
    }
  }
  std::vector<size_t> lineEnd(n + 1, n);
  for (size_t p = n; p-- > 0;) lineEnd[p] = text[p] == '\n' ? p : lineEnd[p + 1];

  std::string out;
  out.reserve(n);
  size_t at = 0;
  while (at < n) {
    bool replaced = false;
    for (size_t m = 0; m < 5 && !replaced; ++m) {
      const std::string_view marker = markers[m];
      if (!text.substr(at).starts_with(marker)) continue;
      const size_t from = at + marker.size();
      if (from >= n || isSpace(text[from])) continue;
      // At least one character of text, all of it on this line.
      size_t close = closing[m][from + 1 <= n ? from + 1 : n];
      if (close == std::string_view::npos || close > lineEnd[from]) continue;
      out.append(text.substr(from, close - from));
      at = close + marker.size();
      replaced = true;
    }
    if (!replaced) out.push_back(text[at++]);
  }
  return out;
}

}  // namespace

std::string Speakable::of(std::string_view markdown) {
  std::string text(markdown);
  for (size_t i = 0; i < rules().size(); ++i) {
    text = replaceAll(rules()[i], text);
    if (i + 1 == EMPHASIS_AFTER) text = emphasis(text);
  }
  for (char& c : text) {
    if (c == '|') c = ' ';
  }
  return text;
}

}  // namespace lumeda
