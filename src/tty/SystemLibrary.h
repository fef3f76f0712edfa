#pragma once

namespace lumeda {

// A shared library of the system opened when first needed rather than
// linked: a command that never uses it does not pay for mapping it at start.
// It stays open for the rest of the process, as its own state outlives any
// one caller. Failing to open it, or to find a name in it, throws a
// LumedaException that names the library.
class SystemLibrary {
 public:
  // `what` begins the message about it ("The line editor's library").
  SystemLibrary(const char* file, const char* what);

  // Sets `slot` to the function or variable `name`; the caller's type for
  // the slot comes from the library's own header.
  template <class T>
  void find(T& slot, const char* name) const {
    slot = reinterpret_cast<T>(address(name));
  }

 private:
  void* address(const char* name) const;

  const char* file_;
  const char* what_;
  void* handle_;
};

}  // namespace lumeda
