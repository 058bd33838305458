// Prints the cost of decoding one map asset at the map sizes games use, and
// the run-length codec's throughput next to a plain copy of the same bytes.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "bench.h"
#include "gamefile.h"
#include "map.h"
#include "map_asset.h"
#include "rle.h"
#include "tmpdir.h"
#include "world.h"

namespace {

// Tile layers as a map editor leaves them: ground in patches of one terrain
// with scattered variants, a road network, sparse objects and category-0
// markers, the other layers empty.
std::vector<uint16_t> realistic_tiles(int s, uint32_t seed) {
  // The seed is fixed by the caller, so each run of the benchmark builds the same tiles and its
  // figures stay comparable.
  std::mt19937 rng(seed);
  size_t layer = (size_t)s * s;
  // Eleven layers lie one after another, so cell i of layer k is at k * layer + i; 0xFFFF marks a
  // cell left empty.
  std::vector<uint16_t> t(11 * layer, 0xFFFF);
  for (int y = 0; y < s; y++)
    for (int x = 0; x < s; x++) {
      size_t i = (size_t)y * s + x;
      // Patches are 24 x 16 cells: at x = 30, y = 20 both quotients are 1, giving (7 + 3) % 6 =
      // terrain 4.
      uint16_t terrain = (uint16_t)(((x / 24) * 7 + (y / 16) * 3) % 6);
      t[i] = rng() % 20 ? terrain : (uint16_t)(6 + rng() % 4);
      if (x % 32 == 5 || y % 40 == 9) t[layer + i] = (uint16_t)(20 + (x + y) % 2);
      if (rng() % 12 == 0) t[4 * layer + i] = (uint16_t)(30 + rng() % 50);
      if (rng() % 50 == 0) t[5 * layer + i] = (uint16_t)(rng() % 8);
      if (rng() % 80 == 0) t[6 * layer + i] = (uint16_t)(rng() % 8);
    }
  return t;
}

// Writes a game with a single map to a temporary directory, opens it through the world code and
// reads the asset's stored bytes back, so only map_decode and map_free fall inside the timed loop.
// A failed write or open returns without printing a row.
void bench_decode(int exponent) {
  int s = 1 << exponent;
  gf::builder g;
  // The header holds the map side as a power of two, 6 for 64 tiles.
  g.hdr[36] = (uint8_t)exponent;
  gf::map_def def;
  def.tiles = realistic_tiles(s, (uint32_t)s);
  gf::map_list(g, {{"map", gf::map_asset(def)}});
  tmpdir dir;
  if (!g.write(dir / "game.orv")) return;
  world_free();
  memcpy(&world.header, g.hdr, 64);
  if (!world_open((dir / "game.orv").c_str()) || world.nummap != 1) return;
  const world_asset_t &a = world.map[0];
  std::vector<uint8_t> stored(a.size);
  world_pread(a.file, a.pos, stored.data(), stored.size());

  double tiles = 11.0 * s * s;
  // Keeps the total work near 40 million tiles at each size: side 64 has 45056 tiles and gets 889
  // runs, side 512 gets 15.
  int reps = (int)(4e7 / tiles) + 2;
  double t = seconds([&] {
    for (int i = 0; i < reps; i++) map_free(map_decode(stored.data(), stored.size(), 0));
  });
  printf("map_decode s=%4d: %8.3f ms per map, %7.3f ms per million tiles (%zu bytes stored, %d runs)\n", s,
         t / reps * 1e3, t / reps / tiles * 1e9, stored.size(), reps);
  world_free();
}

void bench_rle() {
  std::vector<uint16_t> v = realistic_tiles(512, 7);
  int count = (int)v.size();
  size_t bytes = v.size() * 2;
  // Three bytes for each two-byte value leave room for coded data larger than its input.
  std::vector<uint8_t> enc(v.size() * 3);
  std::vector<uint16_t> dec(v.size()), copy(v.size());
  int len = 0, n = 0;
  const int reps = 20;
  double te = seconds([&] {
    for (int i = 0; i < reps; i++) rle_encode(v.data(), count, enc.data(), &len);
  });
  double td = seconds([&] {
    for (int i = 0; i < reps; i++) {
      // rle_decode takes the capacity in n and leaves the decoded count there, so n is set again
      // before each run.
      n = count;
      rle_decode(enc.data(), len, dec.data(), &n);
    }
  });
  double tc = seconds([&] {
    for (int i = 0; i < reps; i++) {
      memcpy(copy.data(), v.data(), bytes);
      // Makes the compiler assume the copy is read, or it could drop the repeated memcpy calls.
      __asm__ volatile("" ::"r"(copy.data()) : "memory");
    }
  });
  if (n != count || dec != v) printf("rle: round trip mismatch\n");
  double mb = bytes * (double)reps / 1e6;
  printf("rle: %d values (%zu bytes) -> %d bytes coded\n", count, bytes, len);
  printf("rle_encode %8.1f MB/s  %6.3f x memcpy\n", mb / te, tc / te);
  printf("rle_decode %8.1f MB/s  %6.3f x memcpy\n", mb / td, tc / td);
  printf("memcpy     %8.1f MB/s\n", mb / tc);
}

}  // namespace

int main() {
  for (int e : {6, 7, 8, 9}) bench_decode(e);
  bench_rle();
  return 0;
}
