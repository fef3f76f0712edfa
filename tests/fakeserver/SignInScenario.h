#pragma once
// The server's doors for signing in, as a Lumeda server keeps them: the
// compatibility check, the sign-in method, the session (POST signs in with a
// password and sets the session cookie, GET tells who is signed in by bearer
// token or cookie, DELETE ends a cookie session) and pairing (a code traded
// for a client credential). The error modes a real server shows are
// switched on by tests: an incompatible server, an OIDC server, a server
// that asks nobody, too many attempts (429 with a detail), a server without
// pairing, and a paired credential that is valid only at the clients' own
// doors.

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "FakeServer.h"

namespace lumeda::fake {

class SignInScenario {
 public:
  // The cookie a password sign-in sets.
  static constexpr const char* COOKIE = "LUMEDA_SESSION";

  explicit SignInScenario(FakeServer& server);
  SignInScenario(const SignInScenario&) = delete;
  SignInScenario& operator=(const SignInScenario&) = delete;

  // Accounts for the password sign-in, and access tokens by their user.
  void account(std::string username, std::string password);
  void token(std::string token, std::optional<std::string> username);
  // A pairing code (as the server made it: case and dash ignored) and the
  // credential it hands out for the user, or nothing for a user-less one.
  void pairing(std::string code, std::string credential, std::optional<std::string> username);
  // A credential the session door refuses as valid only at the clients'
  // own doors.
  void elsewhere(std::string credential);

  // Error modes.
  void incompatible(std::optional<std::string> reason);
  void method(Answer answer);            // the answer of GET /api/auth/method
  void passwordAnswer(Answer answer);    // replaces every POST /api/session answer
  void signInWithoutCookie(bool on);     // a 2xx sign-in that sets no cookie
  void pairAnswer(Answer answer);        // replaces every POST /api/clients/pair answer
  void refuseCredentials(std::string error);  // GET /api/session refuses every credential
  // The next cookie session check (GET /api/session without a token)
  // answers `answer` whatever the cookie, once.
  void sessionCheckOnce(Answer answer);

  // Every session cookie value handed out and not yet ended.
  std::set<std::string> liveSessions() const;

  // The demo set for the fake server executable: alice/wonderland and
  // zoë/wonderland, the token "lmd_demo" of alice, the pairing code
  // "ABC-DEF" for alice and "K7M-2QX" for nobody in particular.
  static void demo(SignInScenario& scenario);

 private:
  std::optional<std::string> userOf(const LoggedRequest& request) const;

  mutable std::mutex mutex_;
  std::map<std::string, std::string> accounts_;
  std::map<std::string, std::optional<std::string>> tokens_;
  std::map<std::string, std::pair<std::string, std::optional<std::string>>> codes_;
  std::set<std::string> elsewhere_;
  std::map<std::string, std::string> sessions_;  // cookie value -> user
  std::optional<Answer> compatibility_;
  std::optional<Answer> method_;
  std::optional<Answer> password_;
  std::optional<Answer> pair_;
  std::optional<std::string> refuseCredentials_;
  std::optional<Answer> checkOnce_;
  bool withoutCookie_ = false;
  int issued_ = 0;
  // Last, so that it goes first.
  HandlerGuard guard_;
};

}  // namespace lumeda::fake
