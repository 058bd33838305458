// Saving and loading the world state of a server: 1,000 and 10,000 users
// with 20 items and 10 quests each, 100 ground overrides of 128 x 128 tiles.
// Prints the median and worst time of the snapshot taken under the state
// lock, of state_serialize (snapshot and level-9 compression), of
// state_write_save (the same and the atomic write) and of state_deserialize,
// the same chunks compressed at levels 1 and 6 for comparison, and the peak
// memory of each size, measured in a fresh process ("--run USERS DIR").
#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench.h"
#include "shell.h"
#include "state_blob.h"
#include "tmpdir.h"
#include "world.h"

namespace {

// A game as the state code sees it: 8 value slots, 3 option categories,
// 200 objects, 20 quests (every fourth global), 100 maps of 128 x 128.
void make_world() {
  memcpy(world.header.id, "BENCHGAME0000001", 16);
  world.header.numtrn = 3;
  world.numslots = 8;
  world.global.assign(6, 0);
  world.charopt.resize(3);
  world.numcharopt = 3;
  world.numspr[1] = 200;
  world.qst.resize(20);
  world.numqst = 20;
  for (size_t q = 0; q < world.qst.size(); q += 4) world.qst[q].global = 1;
  world.npc.resize(4);
  world.numnpc = 4;
  world.swr.resize(4);
  world.numswr = 4;
  world.nummap = 100;
  world.mapsize = 128;
  world.ground.assign(100, {});
  world.hudbyte[0] = 32;
}

void populate(int users) {
  uint32_t seed = 12345;
  auto rnd = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 8) & 0xFFFF; };
  for (int i = 0; i < users; i++) {
    user_t *u = new user_t;
    u->name = "player" + std::to_string(i);
    for (uint8_t &b : u->hash) b = (uint8_t)rnd();
    u->created = 1700000000u + (uint64_t)i;
    u->options = {(int32_t)rnd() % 4 << 8, (int32_t)rnd() % 4 << 8, 0};
    std::fill(std::begin(u->equip), std::end(u->equip), STATE_NOEQUIP);
    u->ent.map = (int32_t)(rnd() % 100);
    u->ent.x = (int32_t)rnd();
    u->ent.y = (int32_t)rnd();
    u->ent.values.assign(8, 0);
    for (int32_t &v : u->ent.values) v = (int32_t)(rnd() % 200);
    for (int k = 0; k < 20; k++) u->ent.inv.push_back({(int32_t)(rnd() % 99) + 1, 1, k * 10 + (int32_t)(rnd() % 10)});
    for (int k = 0; k < 10; k++) u->ent.quests.push_back({(int32_t)(rnd() & 1), k * 2 + 1});
    world.user.push_back(u);
  }
  for (int n = 0; n < 200; n++) {
    state_npc_t npc{n % 4, n % 4, {}};
    npc.ent.map = n % 100;
    npc.ent.values.assign(8, 1);
    world.npcinst.push_back(npc);
  }
  // Ground overrides: mostly empty, with patches of varied tiles.
  for (std::vector<uint16_t> &g : world.ground) {
    g.assign(128 * 128, 0xFFFF);
    for (int p = 0; p < 20; p++) {
      size_t at = rnd() % (128 * 120);
      for (size_t k = 0; k < 50; k++) g[at + k] = (uint16_t)(rnd() % 300);
    }
  }
}

struct stats {
  double median, worst;
};

template <class Fn>
stats measure(int runs, Fn &&fn) {
  std::vector<double> t;
  for (int i = 0; i < runs; i++) {
    clk::time_point s = clk::now();
    fn();
    t.push_back(ms_since(s));
  }
  std::sort(t.begin(), t.end());
  return {t[t.size() / 2], t.back()};
}

void print(const char *what, stats s) { printf("  %-46s median %9.2f ms  worst %9.2f ms\n", what, s.median, s.worst); }

int child_run(int users, const char *dir) {
  make_world();
  populate(users);
  std::string path = std::string(dir) + "/world.sav";
  int runs = users > 5000 ? 5 : 11;
  bool ok = true;
  std::vector<uint8_t> chunks, blob, z;
  stats snap = measure(runs, [&] { ok = state_snapshot(STATE_FULL, -1, chunks) && ok; });
  stats save = measure(runs, [&] { ok = state_write_save(path.c_str(), nullptr, 0, 0) && ok; });
  stats ser = measure(runs, [&] { ok = state_serialize(STATE_FULL, -1, blob) && ok; });
  stats load = measure(runs, [&] {
    state_reset();
    ok = state_deserialize(blob.data(), blob.size()) && ok;
  });
  ok = ok && (int)world.user.size() == users;
  printf("%d users: chunks %zu bytes, blob %zu bytes, peak %ld MiB%s\n", users, chunks.size(), blob.size(),
         peak_rss_kb() / 1024, ok ? "" : " (FAILED)");
  print("snapshot (under the state lock)", snap);
  print("state_serialize (snapshot + level 9)", ser);
  print("state_write_save (snapshot + level 9 + write)", save);
  print("state_deserialize", load);
  // The same chunks at other levels, for comparison: any level reads back.
  for (int level : {1, 6}) {
    stats c = measure(runs, [&] {
      uLongf n = compressBound(chunks.size());
      z.resize(n);
      compress2(z.data(), &n, chunks.data(), chunks.size(), level);
      z.resize(n);
    });
    std::string what = "compress2 level " + std::to_string(level) + " alone (" + std::to_string(z.size()) + " bytes)";
    print(what.c_str(), c);
  }
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--run") == 0) return child_run(atoi(argv[2]), argv[3]);
  printf("world state: %zu bytes per user record; deserialize times include building the records\n",
         sizeof(user_t));
  fflush(stdout);
  int status = 0;
  for (int users : {1000, 10000}) {
    tmpdir d;
    std::string cmd = shell_quote(argv[0]) + " --run " + std::to_string(users) + " " + shell_quote(d.path);
    status |= system(cmd.c_str());
  }
  return status ? 1 : 0;
}
