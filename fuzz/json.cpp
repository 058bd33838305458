// The JSON reader: the text up to the first newline is a key path, the rest
// the document (NUL-terminated, as the reader takes it); fixed paths too.
#include <cstring>
#include <string>

#include "json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string in(reinterpret_cast<const char *>(data), size);
  size_t nl = in.find('\n');
  std::string path = nl == std::string::npos ? "" : in.substr(0, nl);
  std::string text = nl == std::string::npos ? in : in.substr(nl + 1);
  json_get(text.c_str(), path.c_str());
  for (const char *p : {"0", "URL", "Headers.0", "a.b.1"}) json_get(text.c_str(), p);
  return 0;
}
