// The translator: its configuration file (the first byte even) or a
// service's reply (odd), read as the server reads them: the JSON reader
// with the result path, the string decoding, and a template expanded with
// the reply's text.
#include <string>

#include "fuzz.h"
#include "json.h"
#include "translate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  if (data[0] % 2 == 0) {
    translate_load(fuzz_file(data + 1, size - 1).c_str());
    translate_free();
    return 0;
  }
  std::string reply(reinterpret_cast<const char *>(data + 1), size - 1);
  std::string line = translate_unescape(json_get(reply.c_str(), "0"));
  translate_unescape(json_get(reply.c_str(), "data.translations.0.translatedText"));
  translate_expand("{F}{T}{f}{t}{M}{m}", "en", "de", line);
  translate_expand(reply.c_str(), "hu", "en", line, true);
  return 0;
}
