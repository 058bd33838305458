// The game file: the fuzzer's bytes are the inflated section directory of
// the demo game, which is loaded as the main file, then again as an
// extension file, and every asset and map of the result is read.
#include <cstring>

#include "fuzz.h"
#include "world.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  gf::builder g = fuzz_game();
  g.raw_directory = bytes(data, data + size);
  bytes file = g.build();
  std::string path = fuzz_file(file.data(), file.size());
  world_free();
  memcpy(&world.header, g.hdr, 64);
  if (world_load(path.c_str()) == 1) {
    world_load(path.c_str());
    world_setup(nullptr);
    fuzz_read_assets();
  }
  world_free();
  return 0;
}
