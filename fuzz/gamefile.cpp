// The game file: the fuzzer's bytes are the inflated section directory of
// the demo game, which is loaded as the main file, then again as an
// extension file, and every asset and map of the result is read.
#include <cstring>

#include "fuzz.h"
#include "map.h"
#include "world.h"

namespace {

void read_assets() {
  std::vector<uint8_t> out;
  for (auto *list : {&world.font, &world.music, &world.sound, &world.movie, &world.map, &world.atlas, &world.img})
    for (const world_asset_t &a : *list) world_read_asset(a, out);
  for (int m = 0; m < world.nummap; m++) map_free(map_read(m));
}

}  // namespace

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
    read_assets();
  }
  world_free();
  return 0;
}
