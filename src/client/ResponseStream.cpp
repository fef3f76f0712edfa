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

ResponseStream::ResponseStream() {
  initCurlOnce();
  multi_ = curl_multi_init();
  if (!multi_) throw std::bad_alloc();
}

ResponseStream::~ResponseStream() { curl_multi_cleanup(static_cast<CURLM*>(multi_)); }

void ResponseStream::close() {
  closed_.store(true);
  wake();
}

void ResponseStream::wake() { curl_multi_wakeup(static_cast<CURLM*>(multi_)); }

}  // namespace lumeda
