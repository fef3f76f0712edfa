#pragma once
// A fake session for the session list, the viewer and /subagents: it records
// every said line with its view and key, scripts the chooser and the server's
// session answers, and keeps the view fields. Safe for the follower thread.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/LumedaException.h"
#include "commands/SessionsHost.h"

namespace lumeda::test {

struct Said {
  std::string text;
  View view;
  std::string key;
  bool operator==(const Said&) const = default;
};

struct FocusCall {
  std::optional<std::string> key;
  std::optional<std::string> text;
  std::optional<int64_t> since;
  bool operator==(const FocusCall&) const = default;
};

struct Chosen {
  std::string title;
  std::vector<std::string> labels;
  int32_t start;
  std::optional<int32_t> closeKey;
};

class FakeSessionsHost : public SessionsHost {
 public:
  FakeSessionsHost() : theme_({}, ColourDepth::NONE) {}

  // ---- what the test sets ----
  std::optional<std::string> mainId;
  std::vector<SideChat> sides;
  std::map<std::string, Subagent> records;  // what session(id) answers
  std::vector<Subagent> family;
  bool familyFails = false;
  std::string familyRefusal = "The server refused.";
  // The log of each session; the count of lines answered may grow per query.
  std::map<std::string, std::vector<SessionLine>> logs;
  std::optional<SessionWriting> writing;
  std::map<std::string, std::vector<Message>> histories;
  bool everythingFails = false;
  // The chooser's answer: an index, or none (left).
  std::optional<int32_t> choice;
  bool isUnfolded = false;
  int32_t columns = 100;
  std::string sendNowKey = "Ctrl+S";
  std::string sessionsKey = "Ctrl+T";
  int32_t sessionsCode = 20;
  // Run after each sessionLines answer, outside the fake's lock.
  std::function<void(size_t)> afterLines;

  // ---- what the test reads ----
  std::vector<Said> said() const {
    std::lock_guard guard(lock_);
    return said_;
  }
  std::vector<std::string> saidTexts() const {
    std::vector<std::string> out;
    for (const Said& s : said()) out.push_back(s.text);
    return out;
  }
  std::vector<FocusCall> focusCalls() const {
    std::lock_guard guard(lock_);
    return focus_;
  }
  std::optional<FocusCall> lastFocus() const {
    std::lock_guard guard(lock_);
    if (focus_.empty()) return std::nullopt;
    return focus_.back();
  }
  std::vector<std::string> focusDetail() const {
    std::lock_guard guard(lock_);
    return detail_;
  }
  std::vector<std::string> queries() const {
    std::lock_guard guard(lock_);
    return queries_;
  }
  size_t queryCount(const std::string& what) const {
    size_t n = 0;
    for (const std::string& q : queries())
      if (q == what) ++n;
    return n;
  }
  std::vector<Chosen> chosen() const {
    std::lock_guard guard(lock_);
    return chosen_;
  }
  int32_t count() const { return sessionCount_.load(); }
  int32_t repaints() const { return repaints_.load(); }
  int32_t footers() const { return footers_.load(); }
  bool focused() const { return focused_.load(); }
  std::vector<std::string> printedSessions() const {
    std::lock_guard guard(lock_);
    return printedSessions_;
  }
  std::vector<std::optional<std::string>> historyKeys() const {
    std::lock_guard guard(lock_);
    return historyKeys_;
  }
  // Waits (bounded) until `done` holds.
  bool waitFor(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(10)) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
  }
  void setViewing(std::string key) {
    std::lock_guard guard(lock_);
    viewing_ = std::move(key);
  }
  void setRecord(const Subagent& s) {
    std::lock_guard guard(lock_);
    records.insert_or_assign(s.sessionId(), s);
  }
  void setLog(const std::string& id, std::vector<SessionLine> lines) {
    std::lock_guard guard(lock_);
    logs[id] = std::move(lines);
  }

  // ---- SessionsHost ----
  std::optional<std::string> mainSessionId() override { return mainId; }
  std::vector<SideChat> sideChats() override { return sides; }
  std::string viewing() override {
    std::lock_guard guard(lock_);
    return viewing_;
  }
  std::shared_ptr<const Subagent> viewed() override {
    std::lock_guard guard(lock_);
    return viewed_;
  }
  std::optional<std::string> reading() override {
    std::lock_guard guard(lock_);
    return reading_;
  }
  void setReading(std::optional<std::string> id) override {
    std::lock_guard guard(lock_);
    reading_ = std::move(id);
  }
  std::optional<std::string> readingRoot() override {
    std::lock_guard guard(lock_);
    return root_;
  }
  void setReadingRoot(std::optional<std::string> id) override {
    std::lock_guard guard(lock_);
    root_ = std::move(id);
  }
  void setSessionCount(int32_t count) override { sessionCount_.store(count); }
  bool unfolded() override { return isUnfolded; }
  void view(const Subagent& s) override {
    std::lock_guard guard(lock_);
    reading_ = s.sessionId();
    viewing_ = s.sessionId();
    viewed_ = std::make_shared<const Subagent>(s);
  }
  bool refreshViewed(const Subagent& s) override {
    std::lock_guard guard(lock_);
    if (viewing_ != s.sessionId()) return false;
    viewed_ = std::make_shared<const Subagent>(s);
    return true;
  }

  std::optional<Subagent> session(const std::string& id) override {
    std::lock_guard guard(lock_);
    queries_.push_back("Session " + id);
    if (everythingFails) return std::nullopt;
    auto it = records.find(id);
    if (it == records.end()) return std::nullopt;
    return it->second;
  }
  std::optional<SessionWriting> sessionWriting(const std::string& id) override {
    std::lock_guard guard(lock_);
    queries_.push_back("Writing " + id);
    if (everythingFails) return std::nullopt;
    return writing;
  }
  std::vector<Subagent> subagents(const std::string& id) override {
    std::lock_guard guard(lock_);
    queries_.push_back("Family " + id);
    if (familyFails || everythingFails) throw LumedaException(familyRefusal);
    return family;
  }
  std::vector<SessionLine> sessionLines(const std::string& id, int32_t size) override {
    std::vector<SessionLine> out;
    {
      std::lock_guard guard(lock_);
      queries_.push_back("Events " + id + " " + std::to_string(size));
      if (everythingFails) throw LumedaException("The server is away.");
      out = logs[id];
    }
    if (afterLines) afterLines(out.size());
    return out;
  }
  std::vector<Message> messages(const std::string& chatId) override {
    std::lock_guard guard(lock_);
    queries_.push_back("ChatMessages " + chatId);
    if (everythingFails) throw LumedaException("The server is away.");
    return histories[chatId];
  }

  const Theme& theme() override { return theme_; }
  int32_t width() override { return columns; }
  void say(const std::string& text) override { say(text, View::BOTH, viewing()); }
  void say(const std::string& text, View view, const std::string& key) override {
    std::lock_guard guard(lock_);
    said_.push_back(Said{text, view, key});
  }
  void repaint() override { ++repaints_; }
  void footer() override { ++footers_; }
  void showMain() override {
    std::lock_guard guard(lock_);
    reading_.reset();
    viewing_.clear();
    viewed_.reset();
    focused_ = false;
    ++mains_;
  }
  int32_t mains() const { return mains_.load(); }
  std::string keyName(std::string_view action) override {
    return action == "send-now" ? sendNowKey : action == "sessions" ? sessionsKey : "Ctrl+O";
  }
  int32_t keyOf(std::string_view action) override { return action == "sessions" ? sessionsCode : 15; }
  std::optional<int32_t> choose(const std::string& title, const std::vector<std::string>& labels,
                                int32_t start, std::optional<int32_t> closeKey) override {
    std::lock_guard guard(lock_);
    chosen_.push_back(Chosen{title, labels, start, closeKey});
    return choice;
  }
  void setFocused(bool on) override { focused_.store(on); }
  void focusPhase(std::optional<std::string> key, std::optional<std::string> text,
                  std::optional<int64_t> since) override {
    std::lock_guard guard(lock_);
    focus_.push_back(FocusCall{std::move(key), std::move(text), since});
  }
  void setFocusDetail(std::vector<std::string> rows) override {
    std::lock_guard guard(lock_);
    detail_ = std::move(rows);
  }

  std::unique_ptr<Markdown> markdown() override {
    return std::make_unique<Markdown>(theme_, [] { return 100; }, Links(false, ""));
  }
  // A stand-in printer: "<kind>: <content>" in both views; nothing for kinds
  // it does not know.
  std::vector<ViewLine> sessionLine(const SessionLine& line, Markdown&) override {
    if (line.kind() != "USER" && line.kind() != "AGENT" && line.kind() != "TOOL" &&
        line.kind() != "THINKING")
      return {};
    return {{line.kind() + ": " + line.content(), View::BOTH}};
  }
  void printHistory(const std::vector<Message>& messages, std::optional<std::string> key) override {
    {
      std::lock_guard guard(lock_);
      historyKeys_.push_back(key);
    }
    std::string k = key ? *key : viewing();
    for (const Message& m : messages) say("history: " + m.content(), View::BOTH, k);
  }
  void printSession(const std::string& sessionId) override {
    std::lock_guard guard(lock_);
    printedSessions_.push_back(sessionId);
  }

 private:
  Theme theme_;
  mutable std::mutex lock_;
  std::vector<Said> said_;
  std::vector<FocusCall> focus_;
  std::vector<std::string> detail_;
  std::vector<std::string> queries_;
  std::vector<Chosen> chosen_;
  std::vector<std::string> printedSessions_;
  std::vector<std::optional<std::string>> historyKeys_;
  std::string viewing_;
  std::shared_ptr<const Subagent> viewed_;
  std::optional<std::string> reading_;
  std::optional<std::string> root_;
  std::atomic<int32_t> sessionCount_{0};
  std::atomic<int32_t> repaints_{0};
  std::atomic<int32_t> footers_{0};
  std::atomic<int32_t> mains_{0};
  std::atomic<bool> focused_{false};
};

}  // namespace lumeda::test
