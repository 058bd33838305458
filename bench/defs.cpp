// Load time of named definitions against their number: a game file with n
// cutscenes and n NPC types, each definition looked up by name as it is
// registered. Prints the wall time of world_load for growing n, so that the
// cost of the name search per definition shows.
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
  memcpy(&world.header, g.hdr, 64);
  return path;
}

}  // namespace

int main() {
  tmpdir dir;
  printf("%8s %12s %14s\n", "n", "load ms", "us per def");
  for (int n : {500, 1000, 2000, 5000}) {
    std::string path = write_game(dir, n);
    auto t = clk::now();
    int ok = world_load(path.c_str());
    double ms = std::chrono::duration<double, std::milli>(clk::now() - t).count();
    if (!ok || world.numcut != n || world.numnpc != n) {
      fprintf(stderr, "bench_defs: load of %d definitions failed\n", n);
      return 1;
    }
    printf("%8d %12.2f %14.2f\n", n, ms, ms * 1000 / (2.0 * n));
    world_free();
  }
  return 0;
}
