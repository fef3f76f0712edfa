#include "FakeServer.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <dirent.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <stdexcept>
#include <thread>

namespace lumeda::fake {

namespace {

const std::string kMasked = "x-fake-raw-";

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The operation's name: the word after the first "query", "mutation" or
// "subscription" keyword of the document.
std::string operationOf(const std::string& document) {
  static const std::regex named(R"(\b(query|mutation|subscription)\s+([_A-Za-z][_0-9A-Za-z]*))");
  std::smatch m;
  if (std::regex_search(document, m, named)) return m[2].str();
  return "";
}

// A body as the log shows it: JSON compact with a password hidden, any
// other text as it came.
std::string loggedBody(const std::string& body) {
  Json json = Json::parse(body, nullptr, false);
  if (json.is_discarded()) return body;
  if (json.is_object() && json.contains("password")) json["password"] = "(hidden)";
  return json.dump();
}

void appendLine(const std::string& file, const LoggedRequest& req) {
  std::ofstream out(file, std::ios::app);
  out << req.method << " " << req.path << "\n";
  if (req.body.empty()) return;
  Json json = Json::parse(req.body, nullptr, false);
  if (req.path == "/graphql" && json.is_object() && json.contains("query") &&
      json["query"].is_string()) {
    Json variables = json.contains("variables") ? json["variables"] : Json::object();
    out << "  " << operationOf(json["query"].get<std::string>()) << " " << variables.dump()
        << "\n";
    return;
  }
  out << "  " << loggedBody(req.body) << "\n";
}

struct Route {
  std::string method;
  std::string path;
  std::optional<std::regex> pattern;
  FakeServer::Handler handler;
};

struct CertKey {
  X509* cert = nullptr;
  EVP_PKEY* key = nullptr;
  ~CertKey() {
    X509_free(cert);
    EVP_PKEY_free(key);
  }
};

// A fresh self-signed certificate for 127.0.0.1, made at run time so no
// private key is kept in the source tree.
void makeSelfSigned(CertKey& out) {
  out.key = EVP_EC_gen("P-256");
  if (!out.key) throw std::runtime_error("could not make a test key");
  out.cert = X509_new();
  X509_set_version(out.cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(out.cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(out.cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(out.cert), 24 * 3600);
  X509_set_pubkey(out.cert, out.key);
  X509_NAME* name = X509_get_subject_name(out.cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(out.cert, name);
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, out.cert, out.cert, nullptr, nullptr, 0);
  if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name,
                                                "IP:127.0.0.1,DNS:localhost")) {
    X509_add_ext(out.cert, san, -1);
    X509_EXTENSION_free(san);
  }
  if (!X509_sign(out.cert, out.key, EVP_sha256())) throw std::runtime_error("could not sign a test certificate");
}

// The server's end of the connection from the client's `remotePort` to
// `localPort`, found among the process's open sockets; -1 when there is none.
// httplib hands a handler no socket, and a silent stream learns that the
// client went away only by looking at the socket itself.
int socketOf(int remotePort, int localPort) {
  DIR* dir = opendir("/proc/self/fd");
  if (!dir) return -1;
  int found = -1;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0') continue;
    sockaddr_storage peer{}, self{};
    socklen_t peerLen = sizeof peer, selfLen = sizeof self;
    if (getpeername(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&peer), &peerLen) != 0) continue;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&self), &selfLen) != 0) continue;
    if (peer.ss_family != AF_INET || self.ss_family != AF_INET) continue;
    if (ntohs(reinterpret_cast<sockaddr_in*>(&peer)->sin_port) == remotePort &&
        ntohs(reinterpret_cast<sockaddr_in*>(&self)->sin_port) == localPort) {
      found = static_cast<int>(fd);
      break;
    }
  }
  closedir(dir);
  return found;
}

// The client closed its end (or the connection failed).
bool clientGone(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLRDHUP, 0};
  return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

}  // namespace

std::vector<std::string> LoggedRequest::header(std::string_view name) const {
  std::vector<std::string> values;
  std::string want = lower(name);
  for (const auto& [k, v] : headers) {
    if (lower(k) == want) values.push_back(v);
  }
  return values;
}

std::optional<std::string> LoggedRequest::first(std::string_view name) const {
  auto values = header(name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::optional<std::string> LoggedRequest::param(std::string_view name) const {
  for (const auto& [k, v] : params) {
    if (k == name) return v;
  }
  return std::nullopt;
}

Json LoggedRequest::json() const { return Json::parse(body, nullptr, false); }

Answer Answer::json(const Json& body, int status) {
  Answer a;
  a.status = status;
  a.body = body.dump();
  return a;
}

Answer Answer::text(std::string body, std::string contentType, int status) {
  Answer a;
  a.status = status;
  a.body = std::move(body);
  a.contentType = std::move(contentType);
  return a;
}

Answer Answer::empty(int status) {
  Answer a;
  a.status = status;
  a.contentType.clear();
  return a;
}

Answer Answer::sse(EventScript script) {
  Answer a;
  a.contentType = "text/event-stream";
  a.events = std::move(script);
  return a;
}

Answer Answer::data(const Json& data) {
  Json body = Json::object();
  body["data"] = data;
  return json(body);
}

Answer Answer::error(std::string_view message, std::optional<std::string> code) {
  Json e = Json::object();
  e["message"] = std::string(message);
  if (code) e["extensions"] = Json{{"code", *code}};
  Json body = Json::object();
  body["errors"] = Json::array({e});
  return json(body);
}

struct FakeServer::Impl {
  Options options;
  std::unique_ptr<httplib::Server> server;
  std::thread listener;
  int port = 0;
  std::string certificatePem;
  std::atomic<bool> stopping{false};
  std::atomic<size_t> leftByClient{0};

  mutable std::mutex mutex;  // guards everything below
  mutable std::condition_variable logged;
  std::vector<LoggedRequest> log;
  std::string logFile;  // every request is appended here too, when set
  std::vector<Route> routes;
  std::map<std::string, GraphqlHandler> operations;
  std::vector<std::pair<std::pair<std::string, std::string>, Knobs>> knobs;
  std::unique_ptr<FakeServer> other;
  std::unique_ptr<FakeServer> tls;

  // Sleeps in short slices so a stopping server never waits on a handler.
  bool pause(std::chrono::milliseconds d) {
    auto until = std::chrono::steady_clock::now() + d;
    while (std::chrono::steady_clock::now() < until) {
      if (stopping) return false;
      std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(
          std::chrono::milliseconds(10),
          std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()) +
              std::chrono::milliseconds(1)));
    }
    return !stopping;
  }

  Answer route(const LoggedRequest& req) {
    bool isGraphql = req.method == "POST" && req.path == "/graphql";
    std::string operation;
    if (isGraphql) {
      Json body = req.json();
      std::string document = body.is_object() && body.contains("query") && body["query"].is_string()
                                 ? body["query"].get<std::string>()
                                 : std::string();
      operation = operationOf(document);
      GraphqlHandler graphqlHandler;
      {
        std::lock_guard lock(mutex);
        auto it = operations.find(operation);
        if (it != operations.end()) graphqlHandler = it->second;
      }
      if (graphqlHandler) {
        Json variables = body.is_object() && body.contains("variables") ? body["variables"] : Json::object();
        return graphqlHandler(GraphqlCall{operation, document, variables, req});
      }
    }
    Handler handler;
    {
      std::lock_guard lock(mutex);
      for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
        if (it->method != req.method) continue;
        bool match = it->pattern ? std::regex_match(req.path, *it->pattern) : it->path == req.path;
        if (match) {
          handler = it->handler;
          break;
        }
      }
    }
    if (handler) return handler(req);
    if (isGraphql) return Answer::error("Unknown operation: " + operation);
    return Answer::empty(404);
  }

  void applyKnobs(const LoggedRequest& req, Answer& answer) {
    std::lock_guard lock(mutex);
    for (const auto& [key, k] : knobs) {
      if (key.first != req.method || key.second != req.path) continue;
      if (k.status) answer.status = *k.status;
      if (k.body) {
        answer.body = *k.body;
        answer.events.reset();
      }
      answer.delay += k.delay;
      answer.setCookies.insert(answer.setCookies.end(), k.setCookies.begin(), k.setCookies.end());
    }
  }

  void handle(const httplib::Request& hreq, httplib::Response& res, std::string body) {
    LoggedRequest req;
    req.method = hreq.method;
    req.path = hreq.path;
    req.target = hreq.target;
    auto q = hreq.target.find('?');
    if (q != std::string::npos) req.query = hreq.target.substr(q + 1);
    for (const auto& [k, v] : hreq.headers) {
      // httplib adds these itself; they were not on the wire.
      if (k == "REMOTE_ADDR" || k == "REMOTE_PORT" || k == "LOCAL_ADDR" || k == "LOCAL_PORT") continue;
      if (v.rfind(kMasked, 0) == 0) {
        req.headers.emplace_back(k, v.substr(kMasked.size()));
      } else {
        req.headers.emplace_back(k, v);
      }
    }
    for (const auto& [k, v] : hreq.params) req.params.emplace_back(k, v);
    req.body = std::move(body);
    req.remotePort = hreq.remote_port;
    {
      std::lock_guard lock(mutex);
      log.push_back(req);
      if (!logFile.empty()) appendLine(logFile, req);
    }
    logged.notify_all();

    Answer answer;
    try {
      answer = route(req);
    } catch (const std::exception& e) {
      answer = Answer::text(std::string("fake server handler failed: ") + e.what(), "text/plain", 500);
    }
    applyKnobs(req, answer);
    if (answer.delay.count() > 0 && !pause(answer.delay)) return;

    res.status = answer.status;
    for (const auto& [k, v] : answer.headers) res.set_header(k.c_str(), v);
    for (const auto& c : answer.setCookies) res.set_header("Set-Cookie", c);
    if (answer.events) {
      playStream(res, std::move(*answer.events), hreq.remote_port, hreq.local_port);
    } else if (!answer.body.empty() || !answer.contentType.empty()) {
      res.set_content(answer.body, answer.contentType.empty() ? "text/plain" : answer.contentType.c_str());
    }
  }

  void playStream(httplib::Response& res, EventScript script, int remotePort, int localPort) {
    auto shared = std::make_shared<EventScript>(std::move(script));
    res.set_chunked_content_provider("text/event-stream", [this, shared, remotePort, localPort](
                                                              size_t, httplib::DataSink& sink) {
      const EventScript& s = *shared;
      // A silent stream notices a client that went away by its socket.
      int socket = -1;
      auto left = [&] {
        if (socket < 0) socket = socketOf(remotePort, localPort);
        if (!clientGone(socket)) return false;
        ++leftByClient;
        return true;
      };
      std::vector<size_t> cuts = s.splits;
      std::sort(cuts.begin(), cuts.end());
      cuts.push_back(s.text.size());
      size_t from = 0;
      for (size_t cut : cuts) {
        if (cut <= from || cut > s.text.size()) continue;
        if (from > 0 && s.pause.count() > 0 && !pause(s.pause)) return false;
        if (!sink.write(s.text.data() + from, cut - from)) {
          ++leftByClient;
          return false;
        }
        from = cut;
      }
      if (s.feed) {
        for (;;) {
          if (stopping) return false;
          std::string piece;
          switch (s.feed->next(piece, std::chrono::milliseconds(50))) {
            case LiveFeed::Next::Bytes:
              if (!sink.write(piece.data(), piece.size())) {
                ++leftByClient;
                return false;
              }
              break;
            case LiveFeed::Next::Wait:
              if (left()) return false;
              break;
            case LiveFeed::Next::Finish:
              sink.done();
              return true;
            case LiveFeed::Next::Drop:
              return false;
          }
        }
      }
      switch (s.end) {
        case EventScript::End::Finish:
          sink.done();
          return true;
        case EventScript::End::Drop:
          return false;
        case EventScript::End::Hang:
          // Silent until the client goes or the server stops.
          while (!stopping) {
            if (left()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          }
          return false;
      }
      return false;
    });
  }

  void start() {
    if (options.tls) {
      CertKey ck;
      makeSelfSigned(ck);
      if (BIO* bio = BIO_new(BIO_s_mem())) {
        if (PEM_write_bio_X509(bio, ck.cert) == 1) {
          char* data = nullptr;
          long n = BIO_get_mem_data(bio, &data);
          certificatePem.assign(data, static_cast<size_t>(n));
        }
        BIO_free(bio);
      }
      server = std::make_unique<httplib::SSLServer>(ck.cert, ck.key);
    } else {
      server = std::make_unique<httplib::Server>();
    }
    size_t threads = options.threads;
    server->new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    server->set_keep_alive_timeout(1);
    // An answer's head and body, and each event of a stream, are written
    // apart: with Nagle on, a write waits for the client's acknowledgement,
    // which a client that keeps its connection delays by up to 40 ms.
    server->set_tcp_nodelay(true);
    auto plain = [this](const httplib::Request& req, httplib::Response& res) { handle(req, res, req.body); };
    // httplib reads a multipart body into its parts and keeps no raw bytes,
    // but tests check the bytes exactly: the content type is masked before
    // routing and restored in the log.
    server->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
      auto& headers = const_cast<httplib::Request&>(req).headers;
      for (auto& [k, v] : headers) {
        if (lower(k) == "content-type" && lower(v).rfind("multipart/", 0) == 0) v = kMasked + v;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });
    auto withBody = [this](const httplib::Request& req, httplib::Response& res,
                           const httplib::ContentReader& reader) {
      std::string body;
      reader([&](const char* data, size_t n) {
        body.append(data, n);
        return true;
      });
      handle(req, res, std::move(body));
    };
    server->Get(".*", plain);
    server->Post(".*", withBody);
    server->Put(".*", withBody);
    server->Patch(".*", withBody);
    server->Delete(".*", withBody);
    server->Options(".*", plain);
    if (options.port > 0) {
      if (!server->bind_to_port(options.address, options.port)) throw std::runtime_error("port in use");
      port = options.port;
    } else {
      port = server->bind_to_any_port(options.address);
    }
    if (port <= 0) throw std::runtime_error("fake server could not bind");
    listener = std::thread([this] { server->listen_after_bind(); });
    for (int i = 0; i < 500 && !server->is_running(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  void stop() {
    stopping = true;
    if (server) server->stop();
    if (listener.joinable()) listener.join();
  }
};

FakeServer::FakeServer() : FakeServer(Options{}) {}

FakeServer::FakeServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  impl_->start();
}

FakeServer::~FakeServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->other.reset();
    impl_->tls.reset();
  }
  impl_->stop();
}

void FakeServer::stop() { impl_->stop(); }

int FakeServer::port() const { return impl_->port; }

std::string FakeServer::url() const {
  return std::string(impl_->options.tls ? "https" : "http") + "://" + impl_->options.address + ":" +
         std::to_string(impl_->port);
}

void FakeServer::on(std::string method, std::string path, Handler handler) {
  Route route{std::move(method), path, std::nullopt, std::move(handler)};
  if (!path.empty() && path.front() == '^') route.pattern.emplace(path);
  std::lock_guard lock(impl_->mutex);
  impl_->routes.push_back(std::move(route));
}

void FakeServer::logTo(std::string path) {
  std::lock_guard lock(impl_->mutex);
  impl_->logFile = std::move(path);
}

void FakeServer::graphql(std::string operation, GraphqlHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->operations[std::move(operation)] = std::move(handler);
}

void FakeServer::knobs(std::string method, std::string path, Knobs knobs) {
  std::lock_guard lock(impl_->mutex);
  impl_->knobs.push_back({{std::move(method), std::move(path)}, std::move(knobs)});
}

void FakeServer::clearKnobs() {
  std::lock_guard lock(impl_->mutex);
  impl_->knobs.clear();
}

std::vector<LoggedRequest> FakeServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<LoggedRequest> FakeServer::requests(std::string_view method, std::string_view path) const {
  std::vector<LoggedRequest> out;
  std::lock_guard lock(impl_->mutex);
  for (const auto& r : impl_->log) {
    if (r.method == method && r.path == path) out.push_back(r);
  }
  return out;
}

std::optional<LoggedRequest> FakeServer::last() const {
  std::lock_guard lock(impl_->mutex);
  if (impl_->log.empty()) return std::nullopt;
  return impl_->log.back();
}

void FakeServer::clearLog() {
  std::lock_guard lock(impl_->mutex);
  impl_->log.clear();
}

bool FakeServer::waitForRequests(size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->logged.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

size_t FakeServer::streamsLeftByClient() const { return impl_->leftByClient.load(); }

bool FakeServer::stopping() const { return impl_->stopping.load(); }

FakeServer& FakeServer::other() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->other) impl_->other = std::make_unique<FakeServer>(Options{false, 0, impl_->options.threads});
  return *impl_->other;
}

FakeServer& FakeServer::tls() {
  std::lock_guard lock(impl_->mutex);
  if (!impl_->tls) impl_->tls = std::make_unique<FakeServer>(Options{true, 0, impl_->options.threads});
  return *impl_->tls;
}

std::string FakeServer::certificatePem() const { return impl_->certificatePem; }

void FakeServer::writeCertificate(const std::string& path) const {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << impl_->certificatePem;
  if (!out.flush()) throw std::runtime_error("could not write " + path);
}

}  // namespace lumeda::fake
