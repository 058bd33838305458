/*
 * Turns a built game into a file image and loads it into the one global world that the harnesses
 * share. A load frees the previous world, copies in the 64-byte header, and only then parses the
 * file and sets up the world and map geometry. Reading assets and maps relies on such a load
 * having succeeded.
 */
#include "fuzz.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "demo.h"
#include "map.h"
#include "world.h"

const gf::builder &fuzz_game() {
  static const gf::builder g = demo::game();
  return g;
}

bool fuzz_load(const gf::builder &g) {
  // What the world holds at the end is freed before the leak check runs.
  static const bool at_exit = atexit([] { world_free(); }) == 0;
  (void)at_exit;
  world_free();
  bytes b = g.build();
  memcpy(&world.header, g.hdr, 64);
  if (world_load(fuzz_file(b.data(), b.size()).c_str()) != 1) return false;
  world_setup(nullptr);
  map_init_geom();
  return true;
}

void fuzz_read_assets() {
  std::vector<uint8_t> out;
  for (auto *list : {&world.font, &world.music, &world.sound, &world.movie, &world.map, &world.atlas, &world.img})
    for (const world_asset_t &a : *list) world_read_asset(a, out);
  for (int m = 0; m < world.nummap; m++) map_free(map_read(m));
}

// Every returned path names the same descriptor, so a later call replaces what an earlier path
// reads.
std::string fuzz_file(const uint8_t *data, size_t size) {
  static int fd = memfd_create("orv-fuzz", 0);
  if (fd < 0 || ftruncate(fd, 0) != 0) return "/nonexistent";
  for (size_t at = 0; at < size;) {
    ssize_t n = pwrite(fd, data + at, size - at, (off_t)at);
    if (n <= 0) return "/nonexistent";
    at += (size_t)n;
  }
  return "/proc/self/fd/" + std::to_string(fd);
}
