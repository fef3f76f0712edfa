#pragma once
// Work that must be followed by its clean-up on every path, such as a full
// screen page that has to give the person the normal screen back.

#include <exception>
#include <type_traits>
#include <utility>

#include "base/Background.h"

namespace lumeda {

// Runs `body`, then `cleanUp`, and returns what `body` returned. When `body`
// fails, `cleanUp` still runs and the body's failure is the one that goes on;
// a failure of `cleanUp` after a body that succeeded goes on as it is.
template <class Body, class CleanUp>
std::invoke_result_t<Body&> withCleanUp(Body&& body, CleanUp&& cleanUp) {
  auto afterFailure = [&] {
    try {
      cleanUp();
    } catch (...) {
      Background::ignoreFailure(std::current_exception());
    }
  };
  if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
    try {
      body();
    } catch (...) {
      afterFailure();
      throw;
    }
    cleanUp();
  } else {
    auto result = [&]() -> std::invoke_result_t<Body&> {
      try {
        return body();
      } catch (...) {
        afterFailure();
        throw;
      }
    }();
    cleanUp();
    return result;
  }
}

}  // namespace lumeda
