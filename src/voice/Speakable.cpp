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
// before bare addresses so a link's target goes with it.
const std::array<Rule, 9>& rules() {
  static const std::array<Rule, 9> all = {{
      {Regex("```[^\\n]*\\n[\\s\\S]*?(```|$)"), "\n"},
      {Regex("!?\\[([^\\]]*)]\\([^)]*\\)"), "$1"},
      {Regex("`([^`]*)`"), "$1"},
      {Regex("(\\*\\*|__|\\*|_|~~)(?=\\S)(.+?)(?<=\\S)\\1"), "$2"},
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
std::string replaceAll(const Rule& rule, std::string_view text) {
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

}  // namespace

std::string Speakable::of(std::string_view markdown) {
  std::string text(markdown);
  for (const Rule& rule : rules()) text = replaceAll(rule, text);
  for (char& c : text) {
    if (c == '|') c = ' ';
  }
  return text;
}

}  // namespace lumeda
