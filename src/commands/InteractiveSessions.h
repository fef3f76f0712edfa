#pragma once
// The session list's, the session viewer's and /subagents' face of the real
// interactive session. The history printers are given from outside: they
// belong to the chat history's own code.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/SessionsHost.h"

namespace lumeda {

class Interactive;

class InteractiveSessions : public SessionsHost {
 public:
  struct Printers {
    std::function<std::vector<ViewLine>(const SessionLine&, Markdown&)> sessionLine;
    std::function<void(const std::vector<Message>&, std::optional<std::string>)> printHistory;
    std::function<void(const std::string&)> printSession;
  };

  // The session must outlive this face and every follower using it (the
  // session's close-down stops the followers first).
  InteractiveSessions(Interactive& session, Printers printers);

  std::optional<std::string> mainSessionId() override;
  std::vector<SideChat> sideChats() override;
  std::string viewing() override;
  std::shared_ptr<const Subagent> viewed() override;
  std::optional<std::string> reading() override;
  void setReading(std::optional<std::string> id) override;
  std::optional<std::string> readingRoot() override;
  void setReadingRoot(std::optional<std::string> id) override;
  void setSessionCount(int32_t count) override;
  bool unfolded() override;
  void view(const Subagent& session) override;
  bool refreshViewed(const Subagent& session) override;

  std::optional<Subagent> session(const std::string& id) override;
  std::optional<SessionWriting> sessionWriting(const std::string& id) override;
  std::vector<Subagent> subagents(const std::string& id) override;
  std::vector<SessionLine> sessionLines(const std::string& id, int32_t size) override;
  std::vector<Message> messages(const std::string& chatId) override;

  const Theme& theme() override;
  int32_t width() override;
  void say(const std::string& text) override;
  void say(const std::string& text, View view, const std::string& key) override;
  void repaint() override;
  void footer() override;
  void showMain() override;
  std::string keyName(std::string_view action) override;
  int32_t keyOf(std::string_view action) override;
  std::optional<int32_t> choose(const std::string& title, const std::vector<std::string>& labels,
                                int32_t start, std::optional<int32_t> closeKey) override;
  void setFocused(bool focused) override;
  void focusPhase(std::optional<std::string> key, std::optional<std::string> text,
                  std::optional<int64_t> since) override;
  void setFocusDetail(std::vector<std::string> rows) override;

  std::unique_ptr<Markdown> markdown() override;
  std::vector<ViewLine> sessionLine(const SessionLine& line, Markdown& markdown) override;
  void printHistory(const std::vector<Message>& messages, std::optional<std::string> key) override;
  void printSession(const std::string& sessionId) override;

 private:
  Interactive& session_;
  const Printers printers_;
};

}  // namespace lumeda
