// A map asset as decoded for play, in the demo game's geometry: the first
// byte even, the rest is the inflated asset, compressed as stored; odd, the
// stored bytes themselves.
#include "fuzz.h"
#include "map.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool loaded = fuzz_load(fuzz_game());
  if (!loaded || size < 1) return 0;
  std::span<const uint8_t> body(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    bytes stored = gf::zlib(body);
    map_free(map_decode(stored.data(), stored.size(), 0));
  } else {
    map_free(map_decode(body.data(), body.size(), 0));
  }
  return 0;
}
