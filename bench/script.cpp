// The script machine's speed: simple instructions per second on an
// arithmetic loop (resumed after every 100-jump yield, as the programs do),
// beside the same loop in Lua 5.4 when lua5.4 is installed; script runs per
// second; and the cost of the first run of a script naming 200 attributes.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "gamefile.h"
#include "script.h"
#include "script_asm.h"
#include "script_pack.h"
#include "state.h"
#include "tmpdir.h"
#include "world.h"

namespace {

using clk = std::chrono::steady_clock;

double since(clk::time_point t0) { return std::chrono::duration<double>(clk::now() - t0).count(); }

int LOOPS = 20000000;  // iterations of the loop; the first argument overrides
constexpr int NAMES = 200;

// Seconds Lua 5.4 takes for the same loop, or a negative value without it.
double lua_seconds() {
  std::string cmd = "lua5.4 -e 'local t = os.clock() local a = 0 while a < " + std::to_string(LOOPS) +
                    " do a = a + 1 end print(os.clock() - t)' 2>/dev/null";
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  double s = -1;
  if (fscanf(p, "%lf", &s) != 1) s = -1;
  pclose(p);
  return s;
}

void load_game(const tmpdir &dir) {
  gf::builder g;
  std::vector<gf::attr> attrs;
  for (int i = 0; i < NAMES; i++) attrs.push_back(sa::attr(g, 1, "attribute" + std::to_string(i)));
  g.attrs(0, 0, {}, attrs);
  std::string path = dir / "game.orv";
  g.write(path);
  memcpy(&world.header, g.hdr, 64);
  world_open(path.c_str());
  world_setup(nullptr);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) LOOPS = atoi(argv[1]);
  tmpdir dir;
  load_game(dir);
  gf::builder names;  // the same string table as the game's
  std::string text;
  for (int i = 0; i < NAMES; i++) text += "PUSHA attribute" + std::to_string(i) + "\nPOP a\n";
  for (int i = 0; i < NAMES; i++) names.str("attribute" + std::to_string(i));

  // The loop: 9 instructions an iteration, the last a JMP.
  gf::bytes loop = sa::assemble("l: PUSH a\nPUSH8 1\nADD\nPOP a\nPUSH a\nPUSH32 " + std::to_string(LOOPS) +
                                "\nLT\nJZ e\nJMP l\ne: PUSH a");
  auto t0 = clk::now();
  int32_t r;
  do r = script_run(script_context(0, 0, SCRIPT_CTX_ACTION), loop.data(), (int32_t)loop.size(), 0, nullptr, nullptr);
  while (r == SCRIPT_YIELD);
  double s = since(t0);
  double ips = 9.0 * LOOPS / s;
  printf("arithmetic loop: %d iterations in %.3f s, %.1f M instructions/s (result %d)\n", LOOPS, s, ips / 1e6, r);
  double lua = lua_seconds();
  if (lua > 0)
    printf("lua5.4 same loop: %.3f s; the machine takes %.2fx Lua's time\n", lua, s / lua);
  else
    printf("lua5.4 not installed: no comparison\n");

  gf::bytes small = sa::assemble("PUSH8 2\nPUSH8 3\nADD");
  constexpr int RUNS = 2000000;
  t0 = clk::now();
  for (int i = 0; i < RUNS; i++)
    script_run(script_context(0, 0, SCRIPT_CTX_ACTION), small.data(), (int32_t)small.size(), 0, nullptr, nullptr);
  s = since(t0);
  printf("script_run of 3 instructions: %.2f M runs/s, %.0f ns a run\n", RUNS / s / 1e6, s / RUNS * 1e9);

  entity_t e;
  e.values.assign((size_t)world.numslots, 0);
  gf::bytes named = sa::assemble(text, &names);
  constexpr int FIRSTS = 2000;
  double first = 0, later = 0;
  for (int i = 0; i < FIRSTS; i++) {
    gf::bytes c = named;
    t0 = clk::now();
    script_run(script_context(0, 0, SCRIPT_CTX_ACTION), c.data(), (int32_t)c.size(), 0, &e, nullptr);
    first += since(t0);
    t0 = clk::now();
    script_run(script_context(0, 0, SCRIPT_CTX_ACTION), c.data(), (int32_t)c.size(), 0, &e, nullptr);
    later += since(t0);
  }
  printf("script naming %d attributes: first run %.1f us (%.0f ns a name), resolved run %.1f us\n", NAMES,
         first / FIRSTS * 1e6, first / FIRSTS / NAMES * 1e9, later / FIRSTS * 1e6);
  world_free();
  return 0;
}
