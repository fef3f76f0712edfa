#pragma once
// A prompter that answers from a script and records every question and line,
// so a sign-in can be followed step by step.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tty/Prompter.h"

namespace lumeda::test {

class ScriptedPrompter : public Prompter {
 public:
  // One entry per question or secret, in order; nothing = the person gives up.
  std::deque<std::optional<std::string>> answers;
  // What was asked ("ask Label [default]" / "secret Label") and said, in order.
  std::vector<std::string> log;
  // Runs just before the secret question is answered.
  std::function<void()> beforeSecret;

  std::optional<std::string> ask(const std::string& label,
                                 const std::optional<std::string>& fallback) override {
    log.push_back("ask " + label + (fallback ? " [" + *fallback + "]" : ""));
    std::optional<std::string> answer = next();
    if (!answer) return std::nullopt;
    // As both real prompters do: trimmed, empty gives the default.
    std::string t = *answer;
    t.erase(0, t.find_first_not_of(" \t"));
    t.erase(t.find_last_not_of(" \t") + 1);
    if (t.empty() && fallback) return fallback;
    return t;
  }
  void say(const std::string& text) override { log.push_back(text); }
  std::optional<std::string> secret(const std::string& label) override {
    log.push_back("secret " + label);
    if (beforeSecret) beforeSecret();
    return next();
  }

  std::vector<std::string> said() const {
    std::vector<std::string> out;
    for (const auto& l : log)
      if (!l.starts_with("ask ") && !l.starts_with("secret ")) out.push_back(l);
    return out;
  }

 private:
  std::optional<std::string> next() {
    if (answers.empty()) return std::nullopt;
    std::optional<std::string> a = answers.front();
    answers.pop_front();
    return a;
  }
};

}  // namespace lumeda::test
