#include "tty/SystemLibrary.h"

#include <dlfcn.h>

#include <string>

#include "base/LumedaException.h"

namespace lumeda {

SystemLibrary::SystemLibrary(const char* file, const char* what)
    : file_(file), what_(what), handle_(::dlopen(file, RTLD_NOW | RTLD_LOCAL)) {
  if (!handle_) {
    const char* why = ::dlerror();
    throw LumedaException(std::string(what_) + " " + file_ + " could not be loaded" +
                          (why ? std::string(": ") + why : std::string()) + ".");
  }
}

void* SystemLibrary::address(const char* name) const {
  void* found = ::dlsym(handle_, name);
  if (!found) {
    throw LumedaException(std::string(what_) + " " + file_ +
                          " does not fit this build of the Shell: it lacks " + name + ".");
  }
  return found;
}

}  // namespace lumeda
