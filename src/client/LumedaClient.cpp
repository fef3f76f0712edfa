#include "client/LumedaClient.h"

#include <curl/curl.h>
#include <iconv.h>

#include <array>
#include <cctype>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <system_error>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "base/Version.h"
#include "client/HttpTransfer.h"
#include "client/SseParser.h"
#include "client/StreamInterrupted.h"

namespace lumeda {

struct LumedaClient::Request : HttpTransfer::Request {
  std::optional<size_t> limit;  // the most body bytes read
};

struct LumedaClient::Response {
  int status = 0;
  HttpTransfer::Headers headers;
  std::string body;
};

namespace {

constexpr std::string_view kAccept = "Accept: application/json, text/event-stream";

std::string randomHex32() {
  static constexpr char digits[] = "0123456789abcdef";
  std::random_device device;
  std::array<uint8_t, 16> b{};
  for (size_t i = 0; i < b.size(); i += 4) {
    uint32_t r = device();
    for (size_t k = 0; k < 4; ++k) b[i + k] = static_cast<uint8_t>(r >> (8 * k));
  }
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);  // version 4
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string out;
  for (uint8_t x : b) {
    out.push_back(digits[x >> 4]);
    out.push_back(digits[x & 0x0f]);
  }
  return out;
}

std::string randomUuid() {
  std::string h = randomHex32();
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

// Whether `s` (an address without a scheme) names a loopback host.
bool isLoopbackHost(std::string_view s) {
  // After the host comes the end, a path, or a port of digits alone: in
  // "localhost:80@evil.example" the "localhost:80" is user information and
  // the host is another machine.
  auto endsHost = [&](size_t n) {
    if (n == s.size() || s[n] == '/') return true;
    if (s[n] != ':') return false;
    size_t end = std::min(s.find('/', n), s.size());
    return std::all_of(s.begin() + static_cast<std::ptrdiff_t>(n) + 1,
                       s.begin() + static_cast<std::ptrdiff_t>(end),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  if (s.starts_with("localhost")) return endsHost(9);
  if (s.starts_with("[::1]")) return endsHost(5);
  if (!s.starts_with("127.")) return false;
  // A dotted IPv4 literal 127.a.b.c, each part a decimal number up to 255.
  size_t pos = 4;
  for (int part = 0; part < 3; ++part) {
    size_t start = pos;
    int value = 0;
    while (pos < s.size() && pos - start < 4 && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      value = value * 10 + (s[pos] - '0');
      ++pos;
    }
    if (pos == start || pos - start > 3 || value > 255) return false;
    if (part < 2) {
      if (pos >= s.size() || s[pos] != '.') return false;
      ++pos;
    }
  }
  return endsHost(pos);
}

struct Url {
  CURLU* h = curl_url();
  ~Url() { curl_url_cleanup(h); }
  bool set(const std::string& text) { return h && curl_url_set(h, CURLUPART_URL, text.c_str(), 0) == CURLUE_OK; }
  std::optional<std::string> get(CURLUPart part) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

// ";" + optional white space + "max-age=0" not followed by a word character,
// in any letter case.
bool removesByMaxAge(std::string_view line) {
  std::string lower = Text::lower(line);
  for (size_t semi = lower.find(';'); semi != std::string::npos; semi = lower.find(';', semi + 1)) {
    size_t p = semi + 1;
    while (p < lower.size() && (lower[p] == ' ' || lower[p] == '\t' || lower[p] == '\n' ||
                                lower[p] == '\v' || lower[p] == '\f' || lower[p] == '\r')) {
      ++p;
    }
    static constexpr std::string_view key = "max-age=0";
    if (lower.compare(p, key.size(), key) != 0) continue;
    size_t after = p + key.size();
    if (after == lower.size()) return true;
    unsigned char c = static_cast<unsigned char>(lower[after]);
    if (!std::isalnum(c) && c != '_') return true;
  }
  return false;
}

std::optional<std::string> headerValue(const HttpTransfer::Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (Text::lower(k) == name) return v;
  }
  return std::nullopt;
}

// The charset parameter of a Content-Type value, lower-cased; absent when
// the value names none.
std::optional<std::string> charsetOf(std::string_view contentType) {
  std::vector<std::string> parts = Text::split(contentType, ';');
  for (size_t i = 1; i < parts.size(); ++i) {
    std::string_view part = parts[i];
    size_t eq = part.find('=');
    if (eq == std::string_view::npos || Text::lower(Text::trim(part.substr(0, eq))) != "charset") continue;
    std::string value = Text::trim(part.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return Text::lower(Text::trim(value));
  }
  return std::nullopt;
}

// `body` converted from `charset` to UTF-8, a byte the charset cannot read
// becoming U+FFFD; absent when the platform does not know the charset.
std::optional<std::string> convert(std::string_view body, const std::string& charset) {
  iconv_t cd = iconv_open("UTF-8", charset.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  struct Close {
    iconv_t cd;
    ~Close() { iconv_close(cd); }
  } close{cd};
  std::string out;
  std::vector<char> buffer(4096);
  std::vector<char> input(body.begin(), body.end());
  char* in = input.data();
  size_t inLeft = input.size();
  while (inLeft > 0) {
    char* to = buffer.data();
    size_t toLeft = buffer.size();
    size_t done = iconv(cd, &in, &inLeft, &to, &toLeft);
    out.append(buffer.data(), buffer.size() - toLeft);
    if (done != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ (a byte the charset cannot read) or EINVAL (a sequence cut
    // at the end): replace one byte and go on after it.
    Text::append(out, U'\uFFFD');
    ++in;
    --inLeft;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// The body as UTF-8, decoded by the charset the answer names (UTF-8 when it
// names none or one the platform does not know); text that does not decode
// is repaired with U+FFFD rather than rejected.
std::string decodeText(std::string body, const std::optional<std::string>& contentType) {
  std::optional<std::string> charset = contentType ? charsetOf(*contentType) : std::nullopt;
  if (charset && *charset != "utf-8" && *charset != "utf8") {
    if (auto text = convert(body, *charset)) body = std::move(*text);
  }
  if (!Text::isValidUtf8(body)) body = Text::repairUtf8(body);
  return body;
}

// The person's sentence for a transport failure.
LumedaException unreachable(std::string_view server, std::string_view reason) {
  return LumedaException("Could not reach " + std::string(server) + ": " + std::string(reason));
}

// Why a transfer failed, as curl told it.
std::string failureOf(const HttpTransfer& transfer) {
  return transfer.error().empty() ? std::string("connection failed") : transfer.error();
}

std::vector<std::string> setCookieLines(const HttpTransfer::Headers& headers) {
  std::vector<std::string> lines;
  for (const auto& [k, v] : headers) {
    if (Text::lower(k) == "set-cookie") lines.push_back(v);
  }
  return lines;
}

}  // namespace

JsonNode Reply::json() const {
  if (Text::isBlank(body)) return Json::obj();
  JsonNode node = Json::parse(body);
  if (Json::isMissing(node)) throw JsonParseError("The answer is not JSON.");
  return node;
}

std::optional<JsonNode> Reply::object() const {
  try {
    JsonNode node = json();
    if (node.is_object()) return node;
  } catch (const JsonParseError&) {
    // an unreadable body counts as no answer
  }
  return std::nullopt;
}

const std::string& LumedaClient::INSTANCE() {
  static const std::string instance = randomUuid();
  return instance;
}

LumedaClient::LumedaClient(std::string_view server, std::optional<std::string> token,
                           Cookies cookies, OnCookies onCookies)
    : token_(std::move(token)),
      onCookies_(std::move(onCookies)),
      server_(normaliseServer(server)),
      origin_(originOf(server_)),
      jar_(std::move(cookies)) {
  (void)INSTANCE();
}

LumedaClient::~LumedaClient() = default;

LumedaClient::Cookies LumedaClient::cookies() const {
  std::lock_guard lock(jarMutex_);
  return jar_;
}

std::string LumedaClient::normaliseServer(std::string_view raw) {
  std::string s = Text::trim(raw);
  while (!s.empty() && s.back() == '/') s.pop_back();
  std::string lowered = Text::lower(s.substr(0, 8));
  if (lowered.starts_with("http://")) {
    s = "http://" + s.substr(7);
  } else if (lowered.starts_with("https://")) {
    s = "https://" + s.substr(8);
  } else if (isLoopbackHost(s)) {
    // Only a loopback host may go without TLS: a bare prefix test would also
    // match "localhost.example.com" and send a password over plain http.
    s = "http://" + s;
  } else {
    s = "https://" + s;
  }
  return s;
}

std::string LumedaClient::serverAddress(std::string_view raw) {
  std::string s = normaliseServer(raw);
  // "http://localhost:80@192.0.2.2" reads as this computer but reaches
  // another: whatever curl would take as a user name or password before the
  // host is refused, before any request and without naming either host.
  size_t authority = s.find("://") + 3;
  size_t authorityEnd = std::min(s.find_first_of("/?#", authority), s.size());
  Url url;
  if (s.find('@', authority) < authorityEnd ||
      (url.set(s) && (url.get(CURLUPART_USER) || url.get(CURLUPART_PASSWORD) ||
                      url.get(CURLUPART_OPTIONS)))) {
    throw std::invalid_argument(USER_INFORMATION);
  }
  return s;
}

bool LumedaClient::plainToAnotherComputer(std::string_view server) {
  if (!Text::lower(server.substr(0, 7)).starts_with("http://")) return false;
  Url url;
  if (!url.set(std::string(server))) return false;
  std::optional<std::string> host = url.get(CURLUPART_HOST);
  if (!host) return false;
  // Exactly localhost, a dotted 127.x.x.x literal or [::1].
  return !isLoopbackHost(*host);
}

std::string LumedaClient::originOf(std::string_view server) {
  Url url;
  if (!url.set(std::string(server))) {
    throw std::invalid_argument("Not a valid server address: " + std::string(server));
  }
  auto scheme = url.get(CURLUPART_SCHEME);
  auto host = url.get(CURLUPART_HOST);
  if (!scheme || !host) {
    throw std::invalid_argument("Not a valid server address: " + std::string(server));
  }
  std::string origin = *scheme + "://" + *host;
  if (auto port = url.get(CURLUPART_PORT)) origin += ":" + *port;
  return origin;
}

std::string LumedaClient::segment(std::string_view id) {
  if (id == ".") return "%2E";
  if (id == "..") return "%2E%2E";
  return encode(id);
}

std::string LumedaClient::encode(std::string_view value) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (unsigned char c : value) {
    if (std::isalnum(c) && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c == '.' || c == '-' || c == '*' || c == '_') {
      out.push_back(static_cast<char>(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 0x0f]);
    }
  }
  return out;
}

std::string LumedaClient::refusalOf(int status, std::string_view body) {
  try {
    JsonNode node = Json::parse(body);
    for (std::string_view key : {"detail", "message", "reason", "error"}) {
      if (auto text = str(node, key)) return *text;
    }
  } catch (const JsonParseError&) {
    // Not JSON: the sentence follows from the status alone.
  }
  switch (status) {
    case 401:
      return "Not signed in, or the sign-in has expired. Run: lumeda login";
    case 403:
      return "The server refused (403).";
    case 404:
      return "The server has no such address (404).";
    default:
      return "The server answered " + std::to_string(status) + ".";
  }
}

std::string LumedaClient::contentTypeOf(std::string_view name) {
  size_t dot = name.rfind('.');
  std::string ext = dot == std::string_view::npos ? std::string() : Text::lower(name.substr(dot + 1));
  static const std::map<std::string, std::string, std::less<>> types = {
      {"csv", "text/csv"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"gif", "image/gif"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"jpeg", "image/jpeg"},
      {"jpg", "image/jpeg"},
      {"json", "application/json"},
      {"log", "text/plain"},
      {"txt", "text/plain"},
      {"md", "text/markdown"},
      {"mp3", "audio/mpeg"},
      {"mp4", "video/mp4"},
      {"pdf", "application/pdf"},
      {"png", "image/png"},
      {"svg", "image/svg+xml"},
      {"wav", "audio/wav"},
      {"webp", "image/webp"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"xml", "application/xml"},
      {"zip", "application/zip"},
  };
  auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

LumedaClient::MultipartFrame LumedaClient::multipartFrame(std::string_view boundary,
                                                          std::string_view field,
                                                          std::string_view fileName,
                                                          std::string_view contentType) {
  MultipartFrame frame;
  frame.head.append("--").append(boundary).append("\r\n");
  frame.head.append("Content-Disposition: form-data; name=\"").append(field);
  frame.head.append("\"; filename=\"").append(fileName).append("\"\r\n");
  frame.head.append("Content-Type: ").append(contentType).append("\r\n");
  frame.head.append("\r\n");
  frame.tail.append("\r\n--").append(boundary).append("--\r\n");
  return frame;
}

std::string LumedaClient::newBoundary() { return "lumeda-shell-" + randomHex32(); }

std::string LumedaClient::uploadFileName(const std::filesystem::path& file) {
  std::string name = file.filename().string();
  std::string out;
  for (char c : name) {
    if (c == '"') {
      out += "%22";
    } else if (c != '\r' && c != '\n') {
      out.push_back(c);
    }
  }
  return out;
}

void LumedaClient::keepCookies(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  std::lock_guard order(cookieOrder_);
  Cookies copy;
  bool changed = false;
  {
    std::lock_guard lock(jarMutex_);
    for (const std::string& line : lines) {
      std::string_view pair = std::string_view(line).substr(0, line.find(';'));
      size_t eq = pair.find('=');
      std::string name = Text::trim(pair.substr(0, eq));
      std::string value = eq == std::string_view::npos ? std::string() : Text::trim(pair.substr(eq + 1));
      if (name.empty()) continue;
      if (value.empty() || removesByMaxAge(line)) {
        changed |= jar_.erase(name) > 0;
        continue;
      }
      auto it = jar_.find(name);
      if (it == jar_.end()) {
        jar_.emplace(std::move(name), std::move(value));
        changed = true;
      } else if (it->second != value) {
        it->second = std::move(value);
        changed = true;
      }
    }
    if (changed) copy = jar_;
  }
  // Still under `cookieOrder_`: two answers on two threads hand their copies
  // over in the order they changed the jar.
  if (changed && onCookies_) onCookies_(copy);
}

std::string LumedaClient::uri(std::string_view path) const {
  std::string text = server_ + std::string(path);
  Url url;
  if (!url.set(text)) throw std::invalid_argument("Not a valid address: " + text);
  return text;
}

LumedaClient::Request LumedaClient::builder(std::string_view path, std::optional<Timeout> timeout) const {
  Request request;
  request.url = uri(path);
  request.timeout = timeout;
  request.connectTimeout = CONNECT_TIMEOUT;
  request.headers.emplace_back(kAccept);
  request.headers.push_back("User-Agent: LumedaShell/" + Version::VERSION());
  request.headers.push_back("X-Lumeda-Shell: " + INSTANCE());
  if (token_) request.headers.push_back("Authorization: Bearer " + *token_);
  Cookies jar = cookies();
  if (!jar.empty()) {
    std::string line = "Cookie: ";
    bool first = true;
    for (const auto& [name, value] : jar) {
      if (!first) line += "; ";
      first = false;
      line += name + "=" + value;
    }
    request.headers.push_back(std::move(line));
  }
  return request;
}

LumedaClient::Response LumedaClient::exchange(Request& request) {
  auto stream = std::make_shared<ResponseStream>(!request.reader);
  HttpTransfer transfer(request, stream);
  Response response;
  auto onHead = [&](int status, const HttpTransfer::Headers& headers) {
    response.status = status;
    response.headers = headers;
    keepCookies(setCookieLines(headers));
  };
  auto onBody = [&](std::string_view bytes) {
    if (request.limit && bytes.size() > *request.limit - response.body.size())
      throw BodyTooLarge("The answer is larger than " + std::to_string(*request.limit) + " bytes.");
    response.body.append(bytes);
  };
  switch (transfer.run(onHead, onBody)) {
    case HttpTransfer::Outcome::Done:
      return response;
    case HttpTransfer::Outcome::Stopped:
      throw LumedaException("Stopped.");
    case HttpTransfer::Outcome::Closed:
    case HttpTransfer::Outcome::Failed:
      break;
  }
  throw unreachable(server_, failureOf(transfer));
}

void LumedaClient::makePost(Request& request, std::string_view contentType) const {
  request.method = "POST";
  request.headers.push_back("Origin: " + origin_);
  request.headers.push_back("Content-Type: " + std::string(contentType));
}

Reply LumedaClient::send(Request& request) {
  Response response = exchange(request);
  return Reply{response.status,
               decodeText(std::move(response.body), headerValue(response.headers, "content-type"))};
}

Reply LumedaClient::get(std::string_view path, Timeout timeout) {
  Request request = builder(path, timeout);
  return send(request);
}

Reply LumedaClient::post(std::string_view path, const std::optional<JsonNode>& body, Timeout timeout) {
  Request request = builder(path, timeout);
  makePost(request, "application/json");
  request.body = body ? Json::write(*body) : std::string();
  return send(request);
}

Reply LumedaClient::del(std::string_view path) {
  Request request = builder(path, DELETE_TIMEOUT);
  request.method = "DELETE";
  request.headers.push_back("Origin: " + origin_);
  return send(request);
}

LumedaClient::Bytes LumedaClient::bytes(std::string_view path, const std::optional<JsonNode>& body,
                                        Timeout timeout, std::optional<size_t> limit) {
  Request request = builder(path, timeout);
  request.limit = limit;
  request.headers.emplace_back("Accept: audio/*, application/json");
  if (body) {
    makePost(request, "application/json");
    request.body = Json::write(*body);
  }
  Response response = exchange(request);
  return Bytes{response.status, std::move(response.body), headerValue(response.headers, "content-type")};
}

JsonNode LumedaClient::graphql(std::string_view query, const JsonNode& variables) {
  JsonNode body = Json::obj();
  body["query"] = std::string(query);
  body["variables"] = variables;
  Reply reply = post("/graphql", body, POST_TIMEOUT);
  if (reply.status == 401 || reply.status == 403) {
    throw LumedaException(
        "Not signed in to " + server_ + ", or the sign-in has expired. Run: lumeda login", reply.status);
  }
  if (reply.status < 200 || reply.status > 299) {
    throw LumedaException(refusalOf(reply.status, reply.body), reply.status);
  }
  JsonNode answer;
  try {
    answer = reply.json();
  } catch (const JsonParseError&) {
    throw LumedaException("The server answered something that is not JSON.");
  }
  if (const JsonNode* errors = member(answer, "errors"); errors && errors->is_array() && !errors->empty()) {
    const JsonNode& first = errors->front();
    std::string message = str(first, "message").value_or("The server refused.");
    throw LumedaException(message, reply.status, str(member(first, "extensions"), "code"));
  }
  const JsonNode* data = member(answer, "data");
  if (!data) throw LumedaException("The server's answer had no data.");
  return *data;
}

StreamEnd LumedaClient::stream(std::string_view path, const std::optional<JsonNode>& body,
                               const Opened& opened, const OnFrame& onFrame) {
  Request request = builder(path, std::nullopt);
  request.headers.emplace_back("Accept: text/event-stream");
  if (body) {
    makePost(request, "application/json");
    request.body = Json::write(*body);
  }
  auto open = std::make_shared<ResponseStream>();
  HttpTransfer transfer(request, open);
  SseParser parser(onFrame);
  bool accepted = false;
  std::string refusal;
  auto onHead = [&](int status, const HttpTransfer::Headers& headers) {
    keepCookies(setCookieLines(headers));
    accepted = status >= 200 && status <= 299;
    if (accepted && opened) opened(open);
  };
  auto onBody = [&](std::string_view bytes) {
    if (accepted) {
      parser.feed(bytes);
    } else {
      refusal.append(bytes);
    }
  };
  HttpTransfer::Outcome outcome = transfer.run(onHead, onBody);
  if (outcome == HttpTransfer::Outcome::Stopped) throw StreamInterrupted();
  if (!transfer.headReceived() || (!accepted && outcome == HttpTransfer::Outcome::Failed)) {
    throw unreachable(server_, failureOf(transfer));
  }
  if (!accepted) {
    throw LumedaException(refusalOf(transfer.status(), Text::repairUtf8(refusal)), transfer.status());
  }
  parser.finish();
  switch (outcome) {
    case HttpTransfer::Outcome::Closed:
      return StreamEnd::Closed;
    case HttpTransfer::Outcome::Failed:
      return open->closed() ? StreamEnd::Closed : StreamEnd::Broken;
    default:
      return StreamEnd::Ended;
  }
}

Reply LumedaClient::upload(std::string_view path, std::string_view field,
                           const std::filesystem::path& file, Timeout timeout) {
  uint64_t size = std::filesystem::file_size(file);
  auto in = std::make_shared<std::ifstream>(file, std::ios::binary);
  if (!*in) {
    throw std::filesystem::filesystem_error("cannot open the file", file,
                                            std::error_code(errno, std::generic_category()));
  }
  std::string fileName = file.filename().string();
  std::string boundary = newBoundary();
  MultipartFrame frame = multipartFrame(boundary, field, uploadFileName(file), contentTypeOf(fileName));

  Request request = builder(path, timeout);
  makePost(request, "multipart/form-data; boundary=" + boundary);
  request.readerSize = frame.head.size() + size + frame.tail.size();
  // Head, then the file as it is read, then the tail; a file that changed
  // size meanwhile aborts the exchange rather than send a wrong length.
  struct Source {
    std::string head, tail;
    uint64_t fileSize, sent = 0;
  };
  auto src = std::make_shared<Source>(Source{frame.head, frame.tail, size});
  request.reader = [src, in](char* buffer, size_t n) -> size_t {
    uint64_t headSize = src->head.size();
    uint64_t fileEnd = headSize + src->fileSize;
    uint64_t total = fileEnd + src->tail.size();
    size_t written = 0;
    while (written < n && src->sent < total) {
      if (src->sent < headSize) {
        size_t k = std::min<uint64_t>(n - written, headSize - src->sent);
        std::memcpy(buffer + written, src->head.data() + src->sent, k);
        written += k;
        src->sent += k;
      } else if (src->sent < fileEnd) {
        size_t k = std::min<uint64_t>(n - written, fileEnd - src->sent);
        in->read(buffer + written, static_cast<std::streamsize>(k));
        size_t got = static_cast<size_t>(in->gcount());
        if (got == 0) throw std::runtime_error("The file could not be read.");
        written += got;
        src->sent += got;
      } else {
        uint64_t at = src->sent - fileEnd;
        size_t k = std::min<uint64_t>(n - written, src->tail.size() - at);
        std::memcpy(buffer + written, src->tail.data() + at, k);
        written += k;
        src->sent += k;
      }
    }
    return written;
  };
  try {
    return send(request);
  } catch (const std::runtime_error& e) {
    if (dynamic_cast<const LumedaException*>(&e)) throw;
    throw unreachable(server_, e.what());
  }
}

Reply LumedaClient::uploadBytes(std::string_view path, std::string_view field,
                                std::string_view fileName, std::string_view contentType,
                                std::string_view bytes, Timeout timeout) {
  std::string boundary = newBoundary();
  MultipartFrame frame = multipartFrame(boundary, field, fileName, contentType);
  Request request = builder(path, timeout);
  makePost(request, "multipart/form-data; boundary=" + boundary);
  std::string body;
  body.reserve(frame.head.size() + bytes.size() + frame.tail.size());
  body.append(frame.head).append(bytes).append(frame.tail);
  request.body = std::move(body);
  return send(request);
}

}  // namespace lumeda
