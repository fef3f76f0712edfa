#pragma once
// The typed server API as the fake server speaks it: every GraphQL operation
// on workspaces, agents, chats, model sessions, questions, skills and goals,
// and the REST calls for the compatibility check, the session check and the
// interrupt. Each document is checked byte for byte against the one the
// server expects (written here, not taken from the client); a document that
// differs is refused and recorded in `mismatches`.
//
// By default a small demo world answers. Tests replace any operation's
// answer, and switch on the error modes a real server shows: a server that
// refuses the openedIn field of a new chat, and one without goals.

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "FakeServer.h"

namespace lumeda::fake {

class ApiScenario {
 public:
  // One GraphQL call as it arrived: the operation's name ("" for the
  // anonymous personalCoderChat query) and its variables.
  struct Call {
    std::string operation;
    Json variables;
  };

  explicit ApiScenario(FakeServer& server);
  ApiScenario(const ApiScenario&) = delete;
  ApiScenario& operator=(const ApiScenario&) = delete;

  // The documents the server expects, by operation name.
  static const std::map<std::string, std::string>& documents();
  // The message of a server without goals.
  static constexpr const char* GOALS_UNDEFINED =
      "Validation error (FieldUndefined@[chatGoal]) : Field 'chatGoal' in type 'Query' is "
      "undefined";
  // The message of a server that does not know where a chat was opened.
  static constexpr const char* OPENED_IN_UNKNOWN =
      "Validation error (WrongType@[startChat]) : argument 'input' with value "
      "'ObjectValue{...}' contains a field not in 'StartChatInput': 'openedIn'";

  using Handler = std::function<Answer(const GraphqlCall&)>;
  // Replaces what one operation answers (the document is still checked).
  void answer(const std::string& operation, Answer answer);
  void answer(const std::string& operation, Handler handler);
  // The answer to `query Session` for one session id (default: a session
  // of the agent "coder").
  void session(const std::string& id, Answer answer);

  void refuseOpenedIn(bool on);
  void offerGoals(bool on);

  // REST answers.
  void compatibility(Answer answer);
  void me(Answer answer);
  void interrupt(Answer answer);
  // Called with the chat's id at each interrupt request, before it is answered.
  void onInterrupt(std::function<void(const std::string&)> callback);
  // What a chat's turn stream (POST /api/chats/<id>/stream) answers; by
  // default a short answer, "Hello.", that ends properly.
  void turn(EventScript script);
  void turn(FakeServer::Handler handler);

  std::vector<Call> calls() const;
  std::vector<Call> calls(const std::string& operation) const;
  // The operation and variables of every call so far, one line each:
  // "Workspace {"id":"w1"}".
  std::vector<std::string> callLines() const;
  std::vector<std::string> mismatches() const;
  void clear();

 private:
  Answer dispatch(const GraphqlCall& call);
  Answer demo(const GraphqlCall& call);

  mutable std::mutex mutex_;
  std::map<std::string, Handler> overrides_;
  std::map<std::string, Answer> sessions_;
  std::vector<Call> calls_;
  std::vector<std::string> mismatches_;
  bool refuseOpenedIn_ = false;
  bool offerGoals_ = true;
  std::optional<Json> goal_;
  int chatsStarted_ = 0;
  Answer compatibility_;
  Answer me_;
  Answer interrupt_;
  std::function<void(const std::string&)> onInterrupt_;
  FakeServer::Handler turn_;
  // Last, so that it goes first.
  HandlerGuard guard_;
};

}  // namespace lumeda::fake
