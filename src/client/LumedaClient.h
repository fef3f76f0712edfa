#pragma once
// The HTTP layer bound to one Lumeda server: the common headers (version,
// instance id, token, cookies), time-outs per kind of call, the session
// cookies the server sets, the GraphQL envelope, event streams and multipart
// uploads. Transport failures become the person's sentence
// "Could not reach <server>: <reason>"; a stopped wait becomes "Stopped.".
// One client is used from several threads at once.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/Json.h"
#include "client/ResponseStream.h"
#include "client/SseFrame.h"

namespace lumeda {

// A text answer: status and the whole body, decoded to UTF-8.
struct Reply {
  int status = 0;
  std::string body;

  // A blank body reads as an empty object; any other body must be JSON
  // (JsonParseError otherwise).
  JsonNode json() const;
  // The body as a JSON object (a blank body is an empty one); nothing when it
  // is not JSON or not an object.
  std::optional<JsonNode> object() const;

  bool operator==(const Reply&) const = default;
};

// An answer body larger than the caller's limit (not a LumedaException: the
// caller says what was too large).
class BodyTooLarge : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class LumedaClient {
 public:
  using Cookies = std::map<std::string, std::string>;
  using OnCookies = std::function<void(const Cookies&)>;
  using Timeout = std::chrono::milliseconds;

  // An answer read as bytes (made only by `bytes`).
  struct Bytes {
    int status = 0;
    std::string bytes;                       // raw body bytes
    std::optional<std::string> contentType;  // the first Content-Type as sent

    bool operator==(const Bytes&) const = default;
  };

  static constexpr Timeout GET_TIMEOUT{30'000};
  static constexpr Timeout POST_TIMEOUT{60'000};
  static constexpr Timeout DELETE_TIMEOUT{15'000};
  static constexpr Timeout BYTES_TIMEOUT{120'000};
  static constexpr Timeout UPLOAD_BYTES_TIMEOUT{120'000};
  static constexpr Timeout UPLOAD_TIMEOUT{600'000};
  static constexpr Timeout CONNECT_TIMEOUT{15'000};

  // Normalises `server`; throws std::invalid_argument when the result is not
  // a valid address. Makes no request.
  explicit LumedaClient(std::string_view server, std::optional<std::string> token = std::nullopt,
                        Cookies cookies = {}, OnCookies onCookies = {});
  ~LumedaClient();
  LumedaClient(const LumedaClient&) = delete;
  LumedaClient& operator=(const LumedaClient&) = delete;

  // The process-wide instance id (a random version-4 UUID), sent as
  // X-Lumeda-Shell on every request and made before the first one.
  static const std::string& INSTANCE();

  const std::string& server() const { return server_; }
  const std::string& origin() const { return origin_; }
  const std::optional<std::string>& token() const { return token_; }
  // A copy of the cookie jar as it is now.
  Cookies cookies() const;

  // The plain calls return every answer whatever its status.
  Reply get(std::string_view path, Timeout timeout = GET_TIMEOUT);
  // An absent body sends an empty body.
  Reply post(std::string_view path, const std::optional<JsonNode>& body = std::nullopt,
             Timeout timeout = POST_TIMEOUT);
  Reply del(std::string_view path);  // `delete` is a keyword
  // POST with a body, GET without. With a `limit`, an answer whose body grows
  // past that many bytes is abandoned with BodyTooLarge.
  Bytes bytes(std::string_view path, const std::optional<JsonNode>& body = std::nullopt,
              Timeout timeout = BYTES_TIMEOUT, std::optional<size_t> limit = std::nullopt);

  // The `data` member of a GraphQL answer; every refusal is a LumedaException.
  JsonNode graphql(std::string_view query, const JsonNode& variables = Json::obj());

  using Opened = std::function<void(std::shared_ptr<ResponseStream>)>;
  using OnFrame = std::function<void(const SseFrame&)>;
  // Reads an event stream (POST with a body, GET without) until it ends,
  // handing each frame to `onFrame` on the calling thread. `opened` gets the
  // open stream once the server accepted it (never for a refusal); closing
  // it from another thread ends the call promptly with StreamEnd::Closed.
  // A refusal or a failure before the answer is a LumedaException; a
  // connection lost mid-answer returns StreamEnd::Broken after the frame
  // being read was delivered. A stop of the calling thread's own token throws
  // StreamInterrupted.
  StreamEnd stream(std::string_view path, const std::optional<JsonNode>& body, const Opened& opened,
                   const OnFrame& onFrame);

  // One file as a multipart form with a single part, read from disk while it
  // is sent. A missing file fails with std::filesystem::filesystem_error
  // before anything is sent.
  Reply upload(std::string_view path, std::string_view field, const std::filesystem::path& file,
               Timeout timeout = UPLOAD_TIMEOUT);
  Reply uploadBytes(std::string_view path, std::string_view field, std::string_view fileName,
                    std::string_view contentType, std::string_view bytes,
                    Timeout timeout = UPLOAD_BYTES_TIMEOUT);

  // Plain http only for a loopback host, https for every other address.
  static std::string normaliseServer(std::string_view raw);
  // The Lumeda server's address as the person gave it (typed, in a pairing
  // link or stored), normalised; refused with std::invalid_argument
  // (USER_INFORMATION) when it holds a user name or password before its host.
  static std::string serverAddress(std::string_view raw);
  static constexpr const char* USER_INFORMATION =
      "A server address cannot hold a name or password before \"@\": it would reach another "
      "server than it seems to";
  // Whether a normalised address sends what it carries unencrypted to
  // another computer: http to a host other than this one's loopback names.
  static bool plainToAnotherComputer(std::string_view server);
  // Scheme, "://", host and the port when the address names one.
  static std::string originOf(std::string_view server);
  // Form encoding of a query value or path segment.
  static std::string encode(std::string_view value);
  // An id from a server answer as one path segment: encoded, and "." or ".."
  // alone escaped too (encoding keeps dots), so no id can point a request at
  // another address of the server.
  static std::string segment(std::string_view id);
  // The sentence for the person when the server refused a request.
  static std::string refusalOf(int status, std::string_view body);
  // The MIME type of a file by its extension.
  static std::string contentTypeOf(std::string_view name);

  // The multipart body around the content: everything before it and after it.
  struct MultipartFrame {
    std::string head;
    std::string tail;
  };
  static MultipartFrame multipartFrame(std::string_view boundary, std::string_view field,
                                       std::string_view fileName, std::string_view contentType);
  // "lumeda-shell-" and the 32 hex digits of a fresh version-4 UUID.
  static std::string newBoundary();
  // The file name as it goes into the filename parameter: quotation marks
  // become %22, CR and LF are dropped.
  static std::string uploadFileName(const std::filesystem::path& file);

  // Applies the Set-Cookie lines of one answer to the jar and tells
  // `onCookies` about a change (exposed for tests; every call uses it).
  void keepCookies(const std::vector<std::string>& setCookieLines);

 private:
  struct Request;
  struct Response;

  std::string uri(std::string_view path) const;
  Request builder(std::string_view path, std::optional<Timeout> timeout) const;
  // Makes `request` a POST of a body of `contentType`, with the Origin the
  // server checks on every request that changes something.
  void makePost(Request& request, std::string_view contentType) const;
  Response exchange(Request& request);
  Reply send(Request& request);

  std::optional<std::string> token_;
  OnCookies onCookies_;
  std::string server_;
  std::string origin_;

  mutable std::mutex jarMutex_;  // guards jar_
  Cookies jar_;
  // Held across a cookie change, the copy and the callback, so a newer jar is
  // never overwritten by an older copy saved later.
  std::mutex cookieOrder_;
};

}  // namespace lumeda
