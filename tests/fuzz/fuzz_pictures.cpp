// Picture bytes from anywhere (a site that shows pictures, the clipboard, a
// pasted file): sniffing and the pixel size never read past the last byte
// (the sanitizers watch a heap copy of exactly the input), a size comes only
// with a sniffed PNG, GIF or JPEG type, and a picture reports the same size
// however often and from however many copies it is asked.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "client/Picture.h"
#include "client/Pictures.h"

using lumeda::Picture;
using lumeda::Pictures;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> exact(data, data + size);
  std::string_view bytes(exact.data(), exact.size());
  auto type = Pictures::sniff(bytes);
  auto dims = Pictures::dimensions(bytes);
  if (dims && !(type == "image/png" || type == "image/gif" || type == "image/jpeg")) std::abort();
  if (type && type->rfind("image/", 0) != 0) std::abort();

  // The input read as a name and as a content type.
  auto named = Pictures::typeOf(bytes);
  if (named && Pictures::extensionOf(*named) == "img") std::abort();
  (void)Pictures::extensionOf(bytes);

  Picture picture(std::string(bytes), type.value_or("application/octet-stream"));
  if (picture.size() != dims) std::abort();
  Picture copy = picture;
  if (copy.size() != dims || picture.size() != dims) std::abort();
  return 0;
}
