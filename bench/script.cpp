// The script machine's speed against Lua 5.4 (when lua5.4 is installed) on
// three loops written alike in both: plain arithmetic, attributes read and
// set through the machine, and a switch table. Each is run three times and
// the median printed, resumed after every 100-jump yield as the programs do;
// the time ratio is the fair figure, as the game's bytecode takes more
// instructions an iteration than Lua's. Then script runs per second and the
// cost of the first run of a script naming 200 attributes.
#include <algorithm>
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

int LOOPS = 20000000;  // iterations of each loop; the first argument overrides
constexpr int NAMES = 200;
constexpr int ROUNDS = 3;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds Lua 5.4 takes for body (a chunk that reads N), or a negative
// value without it. The chunk holds no single quote, so the shell's quoting
// passes it whole.
double lua_seconds(const std::string &body, int count) {
  std::string chunk = "local N = " + std::to_string(count) + " local t = os.clock() " + body + " print(os.clock() - t)";
  std::string cmd = "lua5.4 -e '" + chunk + "' 2>/dev/null";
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

struct loop_t {
  const char *what;
  std::string code;  // assembled against the game's names, N the count
  int per;           // instructions an iteration
  std::string lua;   // N the count
  int share;         // of LOOPS the loop counts to
};

// Seconds of one run of code to its end, resumed after each yield.
double machine_seconds(const gf::bytes &code, entity_t *self, int32_t expect) {
  gf::bytes c = code;  // names resolve in the copy, as in game data
  auto t0 = clk::now();
  int32_t r;
  do r = script_run(script_context(0, 0, SCRIPT_CTX_ACTION), c.data(), (int32_t)c.size(), 0, self, nullptr);
  while (r == SCRIPT_YIELD);
  double s = since(t0);
  if (r != expect) fprintf(stderr, "bench_script: result %d, expected %d\n", r, expect);
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) LOOPS = atoi(argv[1]);
  tmpdir dir;
  load_game(dir);
  gf::builder names;  // the same string table as the game's
  for (int i = 0; i < NAMES; i++) names.str("attribute" + std::to_string(i));
  entity_t e;
  e.values.assign((size_t)world.numslots, 0);

  const loop_t loops[] = {
      {"arithmetic", "l: PUSH a\nPUSH8 1\nADD\nPOP a\nPUSH a\nPUSH32 N\nLT\nJZ e\nJMP l\ne: PUSH a", 9,
       "local a = 0 while a < N do a = a + 1 end", 1},
      // An attribute flipped between 0 and 1 through the machine's attribute
      // operations, so every set changes it; Lua calls a getter and a setter.
      {"attributes",
       "l: PUSH8 1\nPUSHA attribute0\nSUB\nPOPA attribute0\nPUSH a\nPUSH8 1\nADD\nPOP a\nPUSH a\nPUSH32 N"
           "\nLT\nJZ e\nJMP l\ne: PUSH a",
       13,
       "local e = {a = 0} local function get(k) return e[k] end local function set(k, v) e[k] = v end "
       "local a = 0 while a < N do set(\"a\", 1 - get(\"a\")) a = a + 1 end",
       20},
      // A three-way switch on a mod 3, counting into b, c or d.
      {"switch",
       "l: PUSH a\nPUSH8 1\nADD\nPOP a\nPUSH a\nPUSH8 3\nMOD\nSWITCH c0 c1 c2\n"
       "c0: PUSH b\nPUSH8 1\nADD\nPOP b\nJMP t\nc1: PUSH c\nPUSH8 1\nADD\nPOP c\nJMP t\n"
       "c2: PUSH d\nPUSH8 1\nADD\nPOP d\n"
       "t: PUSH a\nPUSH32 N\nLT\nJZ e\nJMP l\ne: PUSH a",
       17,
       "local a, b, c, d = 0, 0, 0, 0 while a < N do a = a + 1 local k = a % 3 "
       "if k == 0 then b = b + 1 elseif k == 1 then c = c + 1 else d = d + 1 end end",
       1},
  };
  printf("median of %d runs of each loop, in both\n", ROUNDS);
  printf("%-11s %10s %10s %10s %12s %12s\n", "loop", "iterations", "machine s", "lua5.4 s", "time x Lua", "M instr/s");
  for (const loop_t &l : loops) {
    // The attribute operations cost far more than the rest: that loop
    // counts to a share of the others' count.
    const int count = LOOPS / l.share;
    std::string text = l.code;
    text.replace(text.find("PUSH32 N"), 8, "PUSH32 " + std::to_string(count));
    gf::bytes c = sa::assemble(text, &names);
    std::vector<double> ms, ls;
    for (int round = 0; round < ROUNDS; round++) {
      e.values.assign((size_t)world.numslots, 0);
      ms.push_back(machine_seconds(c, &e, count));
      ls.push_back(lua_seconds(l.lua, count));
    }
    double m = median(ms), lu = median(ls), mips = (double)l.per * count / m / 1e6;
    if (lu > 0)
      printf("%-11s %10d %10.3f %10.3f %12.2f %12.1f\n", l.what, count, m, lu, m / lu, mips);
    else
      printf("%-11s %10d %10.3f %10s %12s %12.1f\n", l.what, count, m, "-", "-", mips);
  }

  std::string text;
  for (int i = 0; i < NAMES; i++) text += "PUSHA attribute" + std::to_string(i) + "\nPOP a\n";
  gf::bytes small = sa::assemble("PUSH8 2\nPUSH8 3\nADD");
  constexpr int RUNS = 2000000;
  auto t0 = clk::now();
  for (int i = 0; i < RUNS; i++)
    script_run(script_context(0, 0, SCRIPT_CTX_ACTION), small.data(), (int32_t)small.size(), 0, nullptr, nullptr);
  double s = since(t0);
  printf("script_run of 3 instructions: %.2f M runs/s, %.0f ns a run\n", RUNS / s / 1e6, s / RUNS * 1e9);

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
