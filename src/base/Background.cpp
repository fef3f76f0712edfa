#include "base/Background.h"

#include <pthread.h>

#include "base/Interrupt.h"

namespace lumeda {

namespace {
thread_local std::string tName = "main";
}

void ThreadName::set(std::string name) {
  std::string shortName = name.substr(0, 15);
  pthread_setname_np(pthread_self(), shortName.c_str());
  tName = std::move(name);
}

const std::string& ThreadName::get() { return tName; }

void Background::guard(const Work& work, std::stop_token token, const OnFailure& onFailure) {
  Interrupt::Scope scope(token);
  try {
    work(token);
  } catch (...) {
    if (onFailure) {
      try {
        onFailure(std::current_exception());
      } catch (...) {
        ignoreFailure(std::current_exception());
      }
    }
  }
}

std::jthread Background::start(std::string name, Work work, OnFailure onFailure) {
  return std::jthread([name = std::move(name), work = std::move(work),
                       onFailure = std::move(onFailure)](std::stop_token token) {
    ThreadName::set(name);
    guard(work, token, onFailure);
  });
}

}  // namespace lumeda
