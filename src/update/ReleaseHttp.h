#pragma once
// The release client's own HTTP: separate from the server's client, with no
// cookie or token, a 10 s connect time-out, and redirects followed (at most
// ten hops, never from HTTPS to plain HTTP, never to another scheme).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/HttpTransfer.h"

namespace lumeda {

class ReleaseHttp {
 public:
  ReleaseHttp(std::optional<std::filesystem::path> caFile, std::string userAgent);

  // One GET; the whole exchange within `timeout`. The callbacks are those of
  // HttpTransfer; what they throw comes out here. A transport failure throws
  // Failure with curl's description; a stopped thread throws "Stopped.".
  struct Failure {
    std::string description;
  };
  void get(const std::string& url, std::chrono::milliseconds timeout,
           const HttpTransfer::OnHead& onHead, const HttpTransfer::OnBody& onBody,
           std::vector<std::string> headers = {}) const;

 private:
  std::optional<std::filesystem::path> caFile_;
  std::string userAgent_;
};

}  // namespace lumeda
