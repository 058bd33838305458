// Opening a large synthetic game: a main file and two extensions with 26,000
// sprites, 6,000 sounds, 2,000 maps and 6,000 objects. Prints the wall time
// and peak memory of world_open, each measured in a fresh process, against
// two floors: reading and inflating the three directory blocks, and equal
// work (those and every asset the loader inflates, without parsing); the
// positioned-read throughput in 4 KiB pieces; and load time against the
// length of a named list. "--write DIR" only writes the game; "--open DIR",
// "--floor DIR" and "--equal DIR" run one measured operation on it.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "gamefile.h"
#include "inflate.h"
#include "platform.h"
#include "shell.h"
#include "tmpdir.h"
#include "world.h"

namespace {

using gf::bytes;
gf::object object_def(gf::builder &g, int i) {
  gf::object o;
  o.name = i;
  o.gridw = o.gridh = 2;
  o.grid = {1, 0, 0, 1};
  o.icon = {1, (uint16_t)i};
  o.sound = g.str("snd" + std::to_string(i % 100));
  o.price = (uint32_t)i;
  o.sounds = {o.sound};
  o.req = {{2, g.str("str"), 3}};
  o.mod = {{0, g.str("str"), 1}};
  o.rows = {{.num = 1, .a = {{1, 1}, {1, 2}}, .b = {{1, 3}, {1, 4}}}};
  o.events = {{0, 1, bytes(12, 0x55)}};
  return o;
}

// One game file: sprites of category 1 with objects for some of them, named
// sounds (prefix chosen so that extensions replace some), atlases, maps.
gf::builder game_file(int sprites, int objects, int sounds, int sound_from, int maps, int atlases) {
  gf::builder g;
  g.attrs(10, 5, {}, {{0, g.str("str")}});
  std::vector<int> png;
  for (int i = 0; i < atlases; i++) png.push_back(g.add_asset(gf::png(4, 4, std::vector<uint32_t>(16, (uint32_t)i)), false));
  g.unnamed_list(6, png);
  std::vector<std::vector<gf::descriptor>> spr;
  for (int i = 0; i < sprites; i++) {
    gf::descriptor d{.w = 32, .h = 32, .dir = (uint8_t)(i % 8)};
    for (int f = 0; f < 4; f++)
      d.frames.push_back({.atlas = (uint16_t)(i % atlases), .x = (uint16_t)(f * 32), .w = 32, .h = 32});
    spr.push_back({d, gf::descriptor{.w = 32, .h = 32, .dir = 0, .frames = d.frames}});
  }
  g.sprites(1, spr);
  std::vector<std::pair<int, std::string>> snd;
  for (int i = 0; i < sounds; i++)
    snd.emplace_back(g.add_asset(bytes(64, (uint8_t)i), false), "snd" + std::to_string(sound_from + i));
  g.named_list(4, snd);
  std::vector<std::pair<uint32_t, gf::object>> obj;
  for (int i = 0; i < objects; i++) obj.emplace_back((uint32_t)(i * sprites / std::max(objects, 1)), object_def(g, i));
  g.objects(obj);
  std::vector<std::pair<int, std::string>> map;
  for (int i = 0; i < maps; i++) map.emplace_back(g.add_asset(bytes(400, (uint8_t)i), true, true), "map" + std::to_string(i));
  g.named_list(35, map);
  return g;
}

void write_game(const std::string &dir) {
  game_file(20000, 5000, 5000, 0, 2000, 64).write(dir + "/game.orv");
  game_file(3000, 500, 500, 4750, 0, 8).write(dir + "/a.orv");
  game_file(3000, 500, 500, 6000, 0, 8).write(dir + "/b.orv");
}

// Child process modes: one measured operation in a fresh address space.
int child_open(const char *dir) {
  gf::builder probe;
  std::string main = std::string(dir) + "/game.orv";
  int fd = open(main.c_str(), O_RDONLY);
  if (fd < 0 || pread(fd, &world.header, 64, 0) != 64) return 1;
  close(fd);
  long before = peak_rss_kb();
  clk::time_point t = clk::now();
  int ok = world_open(main.c_str());
  double ms = ms_since(t);
  printf("%d %.3f %ld %ld %d %d\n", ok, ms, before, peak_rss_kb(), world.numfiles, world.numspr[1]);
  return 0;
}

// Reads and inflates one file's directory block; false on a bad file.
bool read_block(int fd, uint32_t &n, bytes &block) {
  uint8_t nb[4];
  if (pread(fd, nb, 4, 64) != 4) return false;
  n = rd_t(nb, 4).u32();
  bytes raw(n);
  return pread(fd, raw.data(), n, 68) == (ssize_t)n && crc32(0, raw.data(), n - 4) == rd_t(raw.data() + n - 4, 4).u32() &&
         core_inflate(raw.data(), n - 4, block);
}

// The floors: "dirs" reads and inflates the three directory blocks only;
// "equal" also reads and inflates every compressed asset the loader reads
// at open (sprite descriptors, objects, definitions, character options,
// scripts, texts), one read each, without parsing any of it.
int child_floor(const char *dir, bool equal) {
  long before = peak_rss_kb();
  clk::time_point t = clk::now();
  size_t total = 0;
  for (const char *name : {"game.orv", "a.orv", "b.orv"}) {
    std::string p = std::string(dir) + "/" + name;
    int fd = open(p.c_str(), O_RDONLY);
    uint32_t n = 0;
    bytes block;
    if (fd < 0 || !read_block(fd, n, block)) return 1;
    total += block.size();
    rd_t r(block.data(), block.size());
    size_t entries = std::min<size_t>(r.u32() / 8, block.size() / 8);
    r.seek(0);
    for (size_t i = 0; equal && i < entries; i++) {
      uint32_t off = r.u32(), ks = r.u32(), kind = ks >> 24, size = ks & 0xFFFFFF;
      // Sprites, choosers to timers, actions to crafts, quests.
      bool inflated = (kind >= 7 && kind <= 10) || (kind >= 22 && kind <= 24) || (kind >= 26 && kind <= 32) || kind == 34;
      if (!inflated || off > block.size() || size > block.size() - off) continue;
      rd_t list(block.data() + off, size);
      for (size_t k = size / 16; k > 0; k--) {
        uint64_t pos = list.u64() + 68 + n;
        uint32_t len = list.u32();
        list.skip(4);
        bytes in(len), out;
        if (pread(fd, in.data(), len, (off_t)pos) == (ssize_t)len && core_inflate(in.data(), len, out))
          total += out.size();
      }
    }
    close(fd);
  }
  printf("1 %.3f %ld %ld %zu 0\n", ms_since(t), before, peak_rss_kb(), total);
  return 0;
}

struct run_t {
  double ms = 0;
  long rss_before = 0, rss_peak = 0;
  long a = 0, b = 0;
};

run_t run_child(const std::string &self, const char *mode, const std::string &dir) {
  std::string cmd = shell_quote(self) + " " + mode + " " + shell_quote(dir);
  FILE *p = popen(cmd.c_str(), "r");
  run_t r;
  int ok = 0;
  if (!p || fscanf(p, "%d %lf %ld %ld %ld %ld", &ok, &r.ms, &r.rss_before, &r.rss_peak, &r.a, &r.b) != 6 || !ok)
    fprintf(stderr, "bench_world: %s failed\n", mode);
  if (p) pclose(p);
  return r;
}

run_t median_of(const std::string &self, const char *mode, const std::string &dir, int n) {
  std::vector<run_t> runs;
  for (int i = 0; i < n; i++) runs.push_back(run_child(self, mode, dir));
  std::sort(runs.begin(), runs.end(), [](const run_t &x, const run_t &y) { return x.ms < y.ms; });
  return runs[(size_t)n / 2];
}

void pread_throughput(const std::string &dir) {
  gf::builder g;
  int big = g.add_asset(bytes(64u << 20, 7), false);
  g.named_list(3, {{big, "big"}});
  g.write(dir + "/big.orv");
  memcpy(&world.header, g.hdr, 64);
  world_load((dir + "/big.orv").c_str());
  const world_asset_t &a = world.music[0];
  std::vector<uint8_t> buf(4096);
  double best = 1e30;
  for (int round = 0; round < 3; round++) {
    clk::time_point t = clk::now();
    for (uint64_t off = 0; off < a.size; off += buf.size()) world_pread(0, a.pos + off, buf.data(), buf.size());
    best = std::min(best, ms_since(t));
  }
  printf("world_pread, 4 KiB pieces, 64 MiB cached: %.1f ms, %.0f MiB/s\n", best, 64.0 / (best / 1000.0));
  world_free();
  unlink((dir + "/big.orv").c_str());
}

void list_scan(const std::string &dir) {
  printf("named list length against load time (main file + extension replacing half):\n");
  for (int n : {1000, 10000, 40000}) {
    gf::builder g = game_file(0, 0, n, 0, 0, 1);
    gf::builder e = game_file(0, 0, n, n / 2, 0, 1);
    g.write(dir + "/l.orv");
    e.write(dir + "/l2.orv");
    memcpy(&world.header, g.hdr, 64);
    clk::time_point t = clk::now();
    world_load((dir + "/l.orv").c_str());
    world_load((dir + "/l2.orv").c_str());
    printf("  %6d sounds: %8.2f ms (list %d)\n", n, ms_since(t), world.numsound);
    world_free();
  }
  unlink((dir + "/l.orv").c_str());
  unlink((dir + "/l2.orv").c_str());
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && strcmp(argv[1], "--open") == 0) return child_open(argv[2]);
  if (argc == 3 && strcmp(argv[1], "--floor") == 0) return child_floor(argv[2], false);
  if (argc == 3 && strcmp(argv[1], "--equal") == 0) return child_floor(argv[2], true);
  // Writes the game only, for profiling the modes above.
  if (argc == 3 && strcmp(argv[1], "--write") == 0) {
    write_game(argv[2]);
    return 0;
  }
  char self[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 1;
  self[n] = 0;

  tmpdir d;
  clk::time_point t = clk::now();
  write_game(d.path);
  long bytes_total = 0;
  for (const char *f : {"game.orv", "a.orv", "b.orv"}) {
    FILE *fp = fopen((d / f).c_str(), "rb");
    fseek(fp, 0, SEEK_END);
    bytes_total += ftell(fp);
    fclose(fp);
  }
  printf("synthetic game: 26000 sprites, 6000 sounds, 2000 maps, 6000 objects, 3 files, %.1f MiB (built in %.0f ms)\n",
         bytes_total / 1048576.0, ms_since(t));

  run_t open = median_of(self, "--open", d.path, 5);
  run_t floor = median_of(self, "--floor", d.path, 5);
  run_t equal = median_of(self, "--equal", d.path, 5);
  printf("world_open:            %8.2f ms  peak RSS %6ld KiB (%+ld KiB over start)  files %ld, category-1 sprites %ld\n",
         open.ms, open.rss_peak, open.rss_peak - open.rss_before, open.a, open.b);
  printf("read+inflate dirs:     %8.2f ms  peak RSS %6ld KiB (%+ld KiB over start)  %ld directory bytes\n", floor.ms,
         floor.rss_peak, floor.rss_peak - floor.rss_before, floor.a);
  printf("equal work:            %8.2f ms  peak RSS %6ld KiB (%+ld KiB over start)  %ld bytes inflated\n", equal.ms,
         equal.rss_peak, equal.rss_peak - equal.rss_before, equal.a);
  printf("ratio to the dirs:     %8.2f\n", floor.ms > 0 ? open.ms / floor.ms : 0.0);
  printf("ratio to equal work:   %8.2f\n", equal.ms > 0 ? open.ms / equal.ms : 0.0);
  pread_throughput(d.path);
  list_scan(d.path);
  return 0;
}
