#include "client/HttpTransfer.h"

#include <curl/curl.h>

#include <charconv>
#include <cstring>
#include <new>
#include <stop_token>

#include "base/Interrupt.h"
#include "base/Text.h"
#include "client/ReadPause.h"

namespace lumeda {

namespace {

CURL* easyOf(void* p) { return static_cast<CURL*>(p); }

// "HTTP/1.1 200 OK" → 200; 0 when the line is no status line.
int statusOfLine(std::string_view line) {
  if (!line.starts_with("HTTP/")) return 0;
  size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  int status = 0;
  auto digits = line.substr(space + 1, 3);
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), status);
  return ec == std::errc() ? status : 0;
}

}  // namespace

HttpTransfer::HttpTransfer(Request request, std::shared_ptr<ResponseStream> stream)
    : request_(std::move(request)), stream_(std::move(stream)) {
  CURL* easy = curl_easy_init();
  if (!easy) throw std::bad_alloc();
  easy_ = easy;

  curl_easy_setopt(easy, CURLOPT_URL, request_.url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  if (request_.redirects > 0) {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(request_.redirects));
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, request_.redirectProtocols.c_str());
  } else {
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  }
  curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request_.connectTimeout.count()));
  if (request_.timeout) {
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request_.timeout->count()));
  }
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer_);
  if (request_.caFile) curl_easy_setopt(easy, CURLOPT_CAINFO, request_.caFile->c_str());
  if (request_.bufferSize > 0) curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, request_.bufferSize);
  // The only credentials a request carries are the headers its caller adds:
  // user information written in an address (say, a picture's address on
  // another site) must not turn into a Basic Authorization header.
  curl_easy_setopt(easy, CURLOPT_HTTPAUTH, static_cast<unsigned long>(CURLAUTH_NONE));
  // No proxy is configured for the Shell; the environment's is ignored.
  curl_easy_setopt(easy, CURLOPT_PROXY, "");

  curl_slist* list = nullptr;
  for (const auto& h : request_.headers) list = curl_slist_append(list, h.c_str());
  // curl would otherwise wait up to a second for "100 Continue" before a large body.
  list = curl_slist_append(list, "Expect:");
  headerList_ = list;
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);

  if (request_.method == "POST") {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    if (request_.reader) {
      curl_easy_setopt(easy, CURLOPT_READFUNCTION, &HttpTransfer::readCallback);
      curl_easy_setopt(easy, CURLOPT_READDATA, this);
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request_.readerSize));
    } else {
      if (!request_.body) request_.body.emplace();
      curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request_.body->size()));
      curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request_.body->data());
    }
  } else if (request_.method != "GET") {
    curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request_.method.c_str());
  }

  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::headerCallback);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::writeCallback);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
}

HttpTransfer::~HttpTransfer() {
  curl_easy_cleanup(easyOf(easy_));
  curl_slist_free_all(static_cast<curl_slist*>(headerList_));
}

size_t HttpTransfer::headerCallback(char* data, size_t size, size_t count, void* p) {
  auto* self = static_cast<HttpTransfer*>(p);
  size_t n = size * count;
  if (self->failure_) return 0;
  std::string_view line(data, n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (int status = statusOfLine(line)) {
    // A new status line (after "100 Continue", say) starts a new head.
    self->pendingStatus_ = status;
    self->location_ = false;
    self->headers_.clear();
    return n;
  }
  if (line.empty()) {
    // curl goes on to the redirect's target: that answer's head is the one.
    bool followed = self->request_.redirects > 0 && self->location_ &&
                    self->pendingStatus_ >= 300 && self->pendingStatus_ < 400;
    if (self->pendingStatus_ >= 200 && !self->headDone_ && !followed) {
      try {
        self->finishHead();
      } catch (...) {
        self->failure_ = std::current_exception();
        return 0;
      }
    }
    return n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos) {
    self->headers_.emplace_back(Text::trim(line.substr(0, colon)), Text::trim(line.substr(colon + 1)));
    if (Text::lower(self->headers_.back().first) == "location") self->location_ = true;
  }
  return n;
}

void HttpTransfer::finishHead() {
  headDone_ = true;
  status_ = pendingStatus_;
  if (onHead_ && *onHead_) (*onHead_)(status_, headers_);
}

size_t HttpTransfer::writeCallback(char* data, size_t size, size_t count, void* p) {
  auto* self = static_cast<HttpTransfer*>(p);
  size_t n = size * count;
  if (self->failure_) return 0;
  try {
    if (!self->headDone_) self->finishHead();
    if (self->onBody_ && *self->onBody_) (*self->onBody_)(std::string_view(data, n));
  } catch (...) {
    self->failure_ = std::current_exception();
    return 0;
  }
  return n;
}

size_t HttpTransfer::readCallback(char* data, size_t size, size_t count, void* p) {
  auto* self = static_cast<HttpTransfer*>(p);
  try {
    return self->request_.reader(data, size * count);
  } catch (...) {
    self->failure_ = std::current_exception();
    return CURL_READFUNC_ABORT;
  }
}

HttpTransfer::Outcome HttpTransfer::run(const OnHead& onHead, const OnBody& onBody) {
  onHead_ = &onHead;
  onBody_ = &onBody;
  CURLM* multi = static_cast<CURLM*>(stream_->handle());
  CURL* easy = easyOf(easy_);
  if (curl_multi_add_handle(multi, easy) != CURLM_OK) throw std::bad_alloc();
  struct Detach {
    CURLM* m;
    CURL* e;
    ResponseStream& s;
    ~Detach() {
      curl_multi_remove_handle(m, e);
      s.finished();
    }
  } detach{multi, easy, *stream_};

  std::stop_token token = Interrupt::current();
  std::stop_callback wakeOnStop(token, [s = stream_] { s->wake(); });

  CURLcode result = CURLE_OK;
  for (;;) {
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (failure_) std::rethrow_exception(failure_);
    if (mc != CURLM_OK) {
      error_ = curl_multi_strerror(mc);
      return Outcome::Failed;
    }
    if (stream_->closed()) return Outcome::Closed;
    if (token.stop_requested()) return Outcome::Stopped;
    if (running == 0) {
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy) result = msg->data.result;
      }
      break;
    }
    // Everything that arrived has been handed on: what the caller gathered
    // goes out before the wait, however long the server then stays silent.
    ReadPause::reached();
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  if (result == CURLE_OK) {
    // An answer without a body never reaches the write callback.
    if (!headDone_) {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      pendingStatus_ = static_cast<int>(code);
      finishHead();
    }
    return Outcome::Done;
  }
  error_ = errorBuffer_[0] ? std::string(errorBuffer_) : std::string(curl_easy_strerror(result));
  return Outcome::Failed;
}

}  // namespace lumeda
