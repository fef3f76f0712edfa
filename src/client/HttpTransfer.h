#pragma once
// One HTTP exchange on libcurl, run on the calling thread through the multi
// interface so that a close of the stream or a stop of the thread's token
// wakes the wait at once (curl_multi_wakeup) instead of at curl's next
// progress tick, which comes only once a second on a silent connection.

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/ResponseStream.h"

namespace lumeda {

class HttpTransfer {
 public:
  using Headers = std::vector<std::pair<std::string, std::string>>;
  // A body produced while it is sent: fills the buffer, returns the count,
  // 0 at the end; throws to abort.
  using Reader = std::function<size_t(char* buffer, size_t size)>;

  struct Request {
    std::string url;
    std::string method = "GET";
    std::vector<std::string> headers;  // "Name: value" lines, in order
    std::optional<std::chrono::milliseconds> timeout;
    std::chrono::milliseconds connectTimeout{0};  // 0: curl's own
    std::optional<std::string> body;
    Reader reader;
    uint64_t readerSize = 0;
    // Redirects followed, at most this many hops (0: none), to addresses of
    // these schemes only ("https", or "http,https").
    int redirects = 0;
    std::string redirectProtocols = "https";
    // Certificates to trust instead of the system's (a test's own listener).
    std::optional<std::string> caFile;
    // The most bytes handed to the body callback at once (0: curl's own).
    long bufferSize = 0;
  };

  enum class Outcome {
    Done,     // the whole answer is in
    Failed,   // transport failure; see error()
    Closed,   // the ResponseStream was closed
    Stopped,  // the calling thread's stop token fired
  };

  // Called once, when the final status line and all its headers are in.
  using OnHead = std::function<void(int status, const Headers& headers)>;
  using OnBody = std::function<void(std::string_view bytes)>;

  HttpTransfer(Request request, std::shared_ptr<ResponseStream> stream);
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Runs the exchange to its end. Anything the callbacks throw aborts the
  // exchange and is rethrown here.
  Outcome run(const OnHead& onHead, const OnBody& onBody);

  bool headReceived() const { return headDone_; }
  int status() const { return status_; }
  // The transport failure's reason, for "Could not reach …".
  const std::string& error() const { return error_; }

 private:
  static size_t headerCallback(char* data, size_t size, size_t count, void* self);
  static size_t writeCallback(char* data, size_t size, size_t count, void* self);
  static size_t readCallback(char* data, size_t size, size_t count, void* self);
  void finishHead();

  Request request_;
  std::shared_ptr<ResponseStream> stream_;
  void* easy_ = nullptr;
  void* headerList_ = nullptr;
  char errorBuffer_[256] = {};

  const OnHead* onHead_ = nullptr;
  const OnBody* onBody_ = nullptr;
  std::exception_ptr failure_;
  bool headDone_ = false;
  bool location_ = false;  // the head being read names a Location
  int status_ = 0;
  int pendingStatus_ = 0;
  Headers headers_;
  std::string error_;
};

}  // namespace lumeda
