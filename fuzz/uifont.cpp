// The built-in resources' gzip member parser and the UI font's advance
// table walk: the input is taken as a gzip member (inflated under a small
// cap) and as a font, and the inflated bytes as a font too.
#include <cstdlib>
#include <vector>

#include "main.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> out;
  // A small cap keeps each run quick; the cap itself is checked.
  constexpr size_t cap = 1u << 16;
  if (main_gunzip(data, size, out, cap)) {
    if (out.size() > cap) abort();
    main_buildadv(out.data(), out.size());
  }
  main_buildadv(data, size);
  return 0;
}
