#pragma once
// A fake Lumeda server for tests: cpp-httplib on 127.0.0.1 with an ephemeral
// port. It logs every request as received, answers from routes that tests
// (and the typed-API tests of later work) register from their own files, and
// plays scripted event streams. What it expects and answers is written here
// and in the tests, never taken from the client's code.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "EventScript.h"
#include "LiveFeed.h"

namespace lumeda::fake {

using Json = nlohmann::ordered_json;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// One request as the server received it.
struct LoggedRequest {
  std::string method;
  std::string path;   // without the query
  std::string query;  // the raw text after "?", empty when none
  std::string target; // the request target as it came on the wire, not decoded
  HeaderList headers; // every header line, repeated names kept, in order
  HeaderList params;  // the decoded query parameters
  std::string body;   // the raw body bytes
  int remotePort = 0; // the client's end of the connection it came over

  // Every value of a header, in order, matching the name in any letter case.
  std::vector<std::string> header(std::string_view name) const;
  // The first value of a header.
  std::optional<std::string> first(std::string_view name) const;
  std::optional<std::string> param(std::string_view name) const;
  // The body as JSON (a discarded value when it is not JSON).
  Json json() const;
};

// What a route answers.
struct Answer {
  int status = 200;
  std::string body;
  std::string contentType = "application/json";
  HeaderList headers;                // extra header lines
  std::vector<std::string> setCookies;  // one Set-Cookie line each
  std::chrono::milliseconds delay{0};   // before the answer starts
  std::optional<EventScript> events;    // when set, an event stream is the body

  static Answer json(const Json& body, int status = 200);
  static Answer text(std::string body, std::string contentType = "text/plain", int status = 200);
  static Answer empty(int status);
  static Answer sse(EventScript script);
  // The GraphQL answer {"data": data}.
  static Answer data(const Json& data);
  // The GraphQL answer {"errors":[{"message":…, "extensions":{"code":…}}]}.
  static Answer error(std::string_view message, std::optional<std::string> code = std::nullopt);
};

// A GraphQL request as a handler sees it.
struct GraphqlCall {
  std::string operation;  // the operation's name from the document
  std::string document;   // the "query" text
  Json variables;         // the "variables" member (an empty object when absent)
  const LoggedRequest& request;
};

// Per-route overrides applied after the handler: tests use them to make a
// route refuse, answer slowly, or set cookies without a handler of their own.
struct Knobs {
  Knobs(std::optional<int> status = std::nullopt, std::optional<std::string> body = std::nullopt,
        std::chrono::milliseconds delay = std::chrono::milliseconds{0},
        std::vector<std::string> setCookies = {})
      : status(status), body(std::move(body)), delay(delay), setCookies(std::move(setCookies)) {}

  std::optional<int> status;
  std::optional<std::string> body;
  std::chrono::milliseconds delay{0};
  std::vector<std::string> setCookies;
};

class FakeServer {
 public:
  struct Options {
    bool tls = false;     // a TLS listener with a fresh self-signed certificate
    int port = 0;         // 0: an ephemeral port
    size_t threads = 64;  // open streams and long polls each hold a worker
    std::string address = "127.0.0.1";  // another loopback address, for tests of which server is reached
  };

  FakeServer();
  explicit FakeServer(Options options);
  ~FakeServer();
  FakeServer(const FakeServer&) = delete;
  FakeServer& operator=(const FakeServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" (https for a TLS listener; the address given in the options).
  std::string url() const;

  using Handler = std::function<Answer(const LoggedRequest&)>;
  using GraphqlHandler = std::function<Answer(const GraphqlCall&)>;

  // A route for one method ("GET", "POST", "PUT", "PATCH", "DELETE") and an
  // exact path; a path starting with "^" is a regular expression matched
  // against the whole path. A later registration of the same route wins.
  void on(std::string method, std::string path, Handler handler);
  // A GraphQL operation by the name in its document ("query Workspaces …").
  void graphql(std::string operation, GraphqlHandler handler);
  void knobs(std::string method, std::string path, Knobs knobs);
  void clearKnobs();

  std::vector<LoggedRequest> requests() const;
  std::vector<LoggedRequest> requests(std::string_view method, std::string_view path) const;
  // Appends every request from now on to the file at `path`: a line
  // "METHOD path", then for a GraphQL call an indented line with the
  // operation and its variables, for any other body an indented line with
  // the body (a "password" member's value hidden).
  void logTo(std::string path);
  std::optional<LoggedRequest> last() const;
  void clearLog();
  // Waits (bounded) until at least `count` requests are logged.
  bool waitForRequests(size_t count, std::chrono::milliseconds timeout) const;
  // Event streams that ended because the client went away.
  size_t streamsLeftByClient() const;
  // True once the server has begun to stop: handlers that hold a request
  // open (long polls) give up then, so stopping never waits on them.
  bool stopping() const;
  // Stops answering and waits for the requests being answered. Stopping
  // twice is harmless; the destructor stops too.
  void stop();

  // A second listener standing in for another site (its own routes and log).
  FakeServer& other();
  // A TLS listener with a self-signed certificate (its own routes and log).
  FakeServer& tls();
  // The TLS listener's certificate in PEM form (empty for plain HTTP), for a
  // client told to trust it.
  std::string certificatePem() const;
  void writeCertificate(const std::string& path) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Keeps a scenario's handlers from running once the scenario is gone. A
// scenario whose handlers point at itself registers them through the guard and
// holds the guard as its last member, so that the guard goes first: that
// waits for the handlers still running and answers 503 to any later
// request of those routes. A request in flight at the end of a test then
// never reaches a scenario that is gone, and a scenario made later on the
// same server takes the routes over.
class HandlerGuard {
  struct State {
    std::shared_mutex mutex;
    bool ended = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();

  template <class F>
  auto wrap(F handler) const {
    return [state = state_, handler = std::move(handler)](const auto& request) -> Answer {
      std::shared_lock lock(state->mutex);
      if (state->ended) return Answer::empty(503);
      return handler(request);
    };
  }

 public:
  HandlerGuard() = default;
  ~HandlerGuard() {
    std::unique_lock lock(state_->mutex);
    state_->ended = true;
  }
  HandlerGuard(const HandlerGuard&) = delete;
  HandlerGuard& operator=(const HandlerGuard&) = delete;

  // The server's `on` and `graphql`, with the handler guarded.
  void on(FakeServer& server, std::string method, std::string path, FakeServer::Handler handler) const {
    server.on(std::move(method), std::move(path), wrap(std::move(handler)));
  }
  void graphql(FakeServer& server, std::string operation, FakeServer::GraphqlHandler handler) const {
    server.graphql(std::move(operation), wrap(std::move(handler)));
  }
};

}  // namespace lumeda::fake
