#include "update/ReleaseHttp.h"

#include <memory>

#include "base/LumedaException.h"
#include "base/Text.h"
#include "client/ResponseStream.h"
#include "update/Updater.h"

namespace lumeda {

ReleaseHttp::ReleaseHttp(std::optional<std::filesystem::path> caFile, std::string userAgent)
    : caFile_(std::move(caFile)), userAgent_(std::move(userAgent)) {}

void ReleaseHttp::get(const std::string& url, std::chrono::milliseconds timeout,
                      const HttpTransfer::OnHead& onHead, const HttpTransfer::OnBody& onBody,
                      std::vector<std::string> headers) const {
  HttpTransfer::Request request;
  request.url = url;
  request.headers = std::move(headers);
  request.headers.push_back("User-Agent: " + userAgent_);
  request.timeout = timeout;
  request.connectTimeout = Updater::CONNECT_TIMEOUT;
  request.redirects = Updater::MAX_REDIRECTS;
  // What began on HTTPS stays on HTTPS.
  request.redirectProtocols = Text::lower(url).starts_with("https:") ? "https" : "http,https";
  if (caFile_) request.caFile = caFile_->string();
  request.bufferSize = static_cast<long>(Updater::CHUNK);
  HttpTransfer transfer(std::move(request), std::make_shared<ResponseStream>());
  switch (transfer.run(onHead, onBody)) {
    case HttpTransfer::Outcome::Done:
      return;
    case HttpTransfer::Outcome::Failed:
      throw Failure{transfer.error()};
    case HttpTransfer::Outcome::Closed:
    case HttpTransfer::Outcome::Stopped:
      throw LumedaException("Stopped.");
  }
}

}  // namespace lumeda
