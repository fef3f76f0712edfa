#include "SignInScenario.h"

#include <algorithm>
#include <cctype>
#include <fstream>

namespace lumeda::fake {

namespace {

// Codes are matched as the person may type them: any case, dash or not.
std::string codeKey(std::string code) {
  std::string out;
  for (char c : code)
    if (c != '-') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::optional<std::string> cookieOf(const LoggedRequest& request, const std::string& name) {
  for (const std::string& line : request.header("Cookie")) {
    size_t at = 0;
    while (at < line.size()) {
      size_t end = line.find(';', at);
      if (end == std::string::npos) end = line.size();
      std::string pair = line.substr(at, end - at);
      while (!pair.empty() && pair.front() == ' ') pair.erase(0, 1);
      size_t eq = pair.find('=');
      if (eq != std::string::npos && pair.substr(0, eq) == name) return pair.substr(eq + 1);
      at = end + 1;
    }
  }
  return std::nullopt;
}

std::optional<std::string> bearerOf(const LoggedRequest& request) {
  auto auth = request.first("Authorization");
  if (!auth || auth->rfind("Bearer ", 0) != 0) return std::nullopt;
  return auth->substr(7);
}

Answer notSignedIn() {
  return Answer::json(Json{{"error", "Not signed in."}, {"code", "Unauthenticated"}}, 401);
}

}  // namespace

SignInScenario::SignInScenario(FakeServer& server) {
  guard_.on(server, "GET", "/api/client/compatibility", [this](const LoggedRequest&) {
    std::lock_guard lock(mutex_);
    return compatibility_.value_or(Answer::json(Json{{"compatible", true}}));
  });
  guard_.on(server, "GET", "/api/auth/method", [this](const LoggedRequest&) {
    std::lock_guard lock(mutex_);
    return method_.value_or(Answer::json(Json{{"method", "password"}}));
  });
  guard_.on(server, "POST", "/api/session", [this](const LoggedRequest& r) {
    std::lock_guard lock(mutex_);
    if (password_) return *password_;
    Json body = r.json();
    if (!body.is_object() || !body.contains("username") || !body.contains("password") ||
        !body["username"].is_string() || !body["password"].is_string())
      return Answer::json(Json{{"error", "Give a username and a password."}}, 400);
    std::string user = body["username"].get<std::string>();
    auto it = accounts_.find(user);
    if (it == accounts_.end() || it->second != body["password"].get<std::string>())
      return Answer::json(Json{{"error", "Bad credentials."}}, 401);
    Answer answer = Answer::json(Json{{"username", user}, {"displayName", user}});
    if (!withoutCookie_) {
      std::string value = "s" + std::to_string(++issued_) + "-" + user;
      sessions_[value] = user;
      answer.setCookies.push_back(std::string(COOKIE) + "=" + value + "; Path=/; HttpOnly");
    }
    return answer;
  });
  guard_.on(server, "GET", "/api/session", [this](const LoggedRequest& r) {
    std::lock_guard lock(mutex_);
    if (auto token = bearerOf(r)) {
      if (refuseCredentials_)
        return Answer::json(Json{{"error", *refuseCredentials_}, {"code", "Forbidden"}}, 403);
      if (elsewhere_.count(*token))
        return Answer::json(Json{{"error", "This credential is for the clients' own doors."},
                                 {"code", "ClientCredentialElsewhere"}},
                            403);
      auto it = tokens_.find(*token);
      if (it == tokens_.end()) return notSignedIn();
      Json me = Json::object();
      if (it->second) me["username"] = *it->second;
      return Answer::json(me);
    }
    if (checkOnce_) {
      Answer once = std::move(*checkOnce_);
      checkOnce_.reset();
      return once;
    }
    if (auto cookie = cookieOf(r, COOKIE)) {
      auto it = sessions_.find(*cookie);
      if (it != sessions_.end()) return Answer::json(Json{{"username", it->second}});
    }
    return notSignedIn();
  });
  guard_.on(server, "DELETE", "/api/session", [this](const LoggedRequest& r) {
    std::lock_guard lock(mutex_);
    if (auto cookie = cookieOf(r, COOKIE)) sessions_.erase(*cookie);
    Answer answer = Answer::empty(204);
    answer.setCookies.push_back(std::string(COOKIE) + "=; Path=/; Max-Age=0");
    return answer;
  });
  guard_.on(server, "POST", "/api/clients/pair", [this](const LoggedRequest& r) {
    std::lock_guard lock(mutex_);
    if (pair_) return *pair_;
    Json body = r.json();
    if (!body.is_object() || !body.contains("code") || !body["code"].is_string())
      return Answer::json(Json{{"error", "No code."}, {"code", "PairingCodeMissing"}}, 400);
    auto it = codes_.find(codeKey(body["code"].get<std::string>()));
    if (it == codes_.end())
      return Answer::json(
          Json{{"error", "That pairing code is unknown or has expired."}, {"code", "PairingCodeInvalid"}},
          400);
    std::string credential = it->second.first;
    if (!elsewhere_.count(credential)) tokens_[credential] = it->second.second;
    codes_.erase(it);  // a code pairs once
    return Answer::json(Json{{"credential", credential}});
  });
}

void SignInScenario::account(std::string username, std::string password) {
  std::lock_guard lock(mutex_);
  accounts_[std::move(username)] = std::move(password);
}

void SignInScenario::token(std::string token, std::optional<std::string> username) {
  std::lock_guard lock(mutex_);
  tokens_[std::move(token)] = std::move(username);
}

void SignInScenario::pairing(std::string code, std::string credential,
                             std::optional<std::string> username) {
  std::lock_guard lock(mutex_);
  codes_[codeKey(std::move(code))] = {std::move(credential), std::move(username)};
}

void SignInScenario::elsewhere(std::string credential) {
  std::lock_guard lock(mutex_);
  elsewhere_.insert(std::move(credential));
}

void SignInScenario::sessionCheckOnce(Answer answer) {
  std::lock_guard lock(mutex_);
  checkOnce_ = std::move(answer);
}

void SignInScenario::incompatible(std::optional<std::string> reason) {
  std::lock_guard lock(mutex_);
  Json body{{"compatible", false}};
  if (reason) body["reason"] = *reason;
  compatibility_ = Answer::json(body);
}

void SignInScenario::method(Answer answer) {
  std::lock_guard lock(mutex_);
  method_ = std::move(answer);
}

void SignInScenario::passwordAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  password_ = std::move(answer);
}

void SignInScenario::signInWithoutCookie(bool on) {
  std::lock_guard lock(mutex_);
  withoutCookie_ = on;
}

void SignInScenario::pairAnswer(Answer answer) {
  std::lock_guard lock(mutex_);
  pair_ = std::move(answer);
}

void SignInScenario::refuseCredentials(std::string error) {
  std::lock_guard lock(mutex_);
  refuseCredentials_ = std::move(error);
}

std::set<std::string> SignInScenario::liveSessions() const {
  std::lock_guard lock(mutex_);
  std::set<std::string> out;
  for (const auto& [value, user] : sessions_) out.insert(value);
  return out;
}

void SignInScenario::demo(SignInScenario& scenario) {
  scenario.account("alice", "wonderland");
  scenario.token("lmd_demo", "alice");
  scenario.account("zo\u00eb", "wonderland");
  scenario.pairing("ABC-DEF", "lmd_paired_demo", "alice");
  scenario.pairing("K7M-2QX", "lmd_paired_second", std::nullopt);
}

}  // namespace lumeda::fake
