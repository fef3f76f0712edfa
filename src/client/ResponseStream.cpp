#include "client/ResponseStream.h"

#include <curl/curl.h>

#include <new>

namespace lumeda {

namespace {
void initCurlOnce() {
  // Thread-safe since curl 7.84; a function-local static keeps it to one call.
  static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  (void)ready;
}
}  // namespace

// A multi handle keeps the connections of its finished transfers (and, for
// https, the certificates it loaded), so a thread keeps one for its requests
// that follow each other. Shared ownership: a stream handed to another thread
// may outlive the thread that read it.
struct ResponseStream::Kept {
  CURLM* multi = nullptr;
  std::atomic<bool> busy{false};
  ~Kept() { curl_multi_cleanup(multi); }
};

ResponseStream::ResponseStream(bool reuse) {
  initCurlOnce();
  if (reuse) {
    thread_local std::shared_ptr<Kept> kept;
    if (!kept) {
      auto made = std::make_shared<Kept>();
      made->multi = curl_multi_init();
      if (!made->multi) throw std::bad_alloc();
      kept = std::move(made);
    }
    // Taken already when this request is made while another of the thread
    // is under way (from one of its callbacks): that one gets its own.
    bool expected = false;
    if (kept->busy.compare_exchange_strong(expected, true)) {
      kept_ = kept;
      holding_ = true;
      multi_ = kept->multi;
      return;
    }
  }
  multi_ = curl_multi_init();
  if (!multi_) throw std::bad_alloc();
}

ResponseStream::~ResponseStream() {
  finished();
  if (!kept_) curl_multi_cleanup(static_cast<CURLM*>(multi_));
}

void ResponseStream::finished() {
  if (!holding_) return;
  holding_ = false;
  kept_->busy.store(false);
}

void ResponseStream::close() {
  closed_.store(true);
  wake();
}

void ResponseStream::wake() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

}  // namespace lumeda
