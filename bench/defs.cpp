// Load time of named definitions against their number: a game file with n
// cutscenes and n NPC types, each definition looked up by name as it is
// registered. Prints the wall time of world_load (median of three) and the
// time per definition at 500, 5,000 and 50,000, which stays flat while
// every lookup goes through an index.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "defs.h"
#include "gamefile.h"
#include "platform.h"
#include "tmpdir.h"
#include "world.h"

namespace {

using gf::bytes;
using clk = std::chrono::steady_clock;
namespace d = gf::defs;

uint8_t header[64];

std::string write_game(const tmpdir &dir, int n) {
  gf::builder g;
  d::cutscene c;
  c.slides = {{0, 10, 20, 30, 0, {}}};
  c.subs = {{0, 10, 20, 30, 0xFFFFFFFF, 50, 90, 1, {}, 1}};
  c.script = bytes(40, 0x25);
  d::npctype t{.text = 1, .attrs = {{}}, .inv = {{}}, .sprites = {{}}, .events = {{17, 0, bytes(20, 0x25)}}};
  // Every definition of a kind shares one asset: the list entries differ by name only.
  int ca = g.add_asset(d::cutscene_asset(c), true), na = g.add_asset(d::npctype_asset(t), true);
  gf::body &cuts = g.section(23), &npcs = g.section(28);
  for (int i = 0; i < n; i++) {
    cuts.listent(ca, g.str("cutscene " + std::to_string(i)));
    npcs.listent(na, g.str("npc type " + std::to_string(i)));
  }
  std::string path = dir / ("defs" + std::to_string(n) + ".orv");
  g.write(path);
  memcpy(header, g.hdr, 64);
  memcpy(&world.header, header, 64);
  return path;
}

}  // namespace

int main() {
  tmpdir dir;
  printf("%8s %12s %14s %11s\n", "n", "load ms", "us per def", "vs 500");
  double first = 0;
  for (int n : {500, 5000, 50000}) {
    std::string path = write_game(dir, n);
    std::vector<double> runs;
    for (int round = 0; round < 3; round++) {
      auto t = clk::now();
      int ok = world_load(path.c_str());
      runs.push_back(std::chrono::duration<double, std::milli>(clk::now() - t).count());
      if (!ok || world.numcut != n || world.numnpc != n) {
        fprintf(stderr, "bench_defs: load of %d definitions failed\n", n);
        return 1;
      }
      world_free();
      memcpy(&world.header, header, 64);
    }
    std::sort(runs.begin(), runs.end());
    double us = runs[1] * 1000 / (2.0 * n);
    if (first == 0) first = us;
    printf("%8d %12.2f %14.2f %10.2fx\n", n, runs[1], us, us / first);
    unlink(path.c_str());
  }
  return 0;
}
