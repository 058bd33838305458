// Assets, sprite descriptors and maps inside a game file: the first byte
// picks one asset of the demo game, the rest replaces its contents (then
// compressed as the asset was); the file is loaded and every asset and map
// read.
#include <cstring>

#include "fuzz.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  gf::builder g = fuzz_game();
  gf::asset &a = g.asset_at((int)(data[0] % g.num_assets()));
  std::span<const uint8_t> body(data + 1, size - 1);
  a.stored = a.compressed ? gf::zlib(body) : bytes(body.begin(), body.end());
  if (fuzz_load(g)) fuzz_read_assets();
  world_free();
  return 0;
}
