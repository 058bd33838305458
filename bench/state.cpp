// Saving and loading the world state of a server: 1,000, 10,000 and
// 100,000 users with 20 items and 10 quests each, 200 NPCs and 100 ground
// overrides of 128 x 128 tiles. For each size, in a fresh process ("--run
// USERS DIR"): the peak memory with the records in place; saves through the
// server's saver thread (snapshot under the state lock, compression, the
// atomic write): the saver's time with its steps, median and worst; the
// longest state-lock hold of a snapshot, and the longest wait for the state
// lock that another thread saw during one save and during two saves asked
// at once by two threads; state_deserialize; the peak memory at the end.
// At 10,000 users every zlib level and two strategies over the same chunks,
// time and size, from which the save's compression is chosen.
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench.h"
#include "server.h"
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

void print(const char *what, stats s) { printf("  %-52s median %9.2f ms  worst %9.2f ms\n", what, s.median, s.worst); }

// The longest wait for the state lock a thread saw while fn ran: how long a
// worker or the main loop was held up.
template <class Fn>
double longest_wait(Fn &&fn) {
  std::atomic<bool> on{true};
  double longest = 0;
  std::thread probe([&] {
    while (on) {
      clk::time_point s = clk::now();
      { std::lock_guard<std::recursive_mutex> g(state_lock); }
      longest = std::max(longest, ms_since(s));
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  });
  fn();
  on = false;
  probe.join();
  return longest;
}

void levels(const std::vector<uint8_t> &chunks) {
  std::vector<uint8_t> z;
  struct row {
    int level, strategy;
    const char *name;
  };
  std::vector<row> rows;
  for (int level = 1; level <= 9; level++) rows.push_back({level, Z_DEFAULT_STRATEGY, ""});
  rows.push_back({1, Z_RLE, " run-length only"});
  rows.push_back({1, Z_HUFFMAN_ONLY, " Huffman only"});
  for (const row &r : rows) {
    stats c = measure(3, [&] {
      z.clear();
      state_deflate(chunks, r.level, r.strategy, z);
    });
    bool used = r.level == STATE_PACK_LEVEL && r.strategy == STATE_PACK_STRATEGY;
    std::string what = "zlib level " + std::to_string(r.level) + r.name + (used ? " (used)" : "") + ", " +
                       std::to_string(z.size()) + " bytes";
    print(what.c_str(), c);
  }
}

int child_run(int users, const char *dir) {
  make_world();
  populate(users);
  long records = peak_rss_kb();
  server_opts.save = std::string(dir) + "/world.sav";
  saver_start();
  int runs = users > 50000 ? 3 : users > 5000 ? 5 : 11;
  bool ok = true;
  std::vector<double> snap, pack, write;
  stats save = measure(runs, [&] {
    ok = server_save() == 1 && ok;
    server_save_figures_t f = server_save_figures();
    snap.push_back(f.last.snapshot);
    pack.push_back(f.last.pack);
    write.push_back(f.last.write);
  });
  double one = longest_wait([&] { ok = server_save() == 1 && ok; });
  double two = longest_wait([&] {
    std::thread a([&] { ok = server_save() == 1 && ok; });
    std::thread b([&] { ok = server_save() == 1 && ok; });
    a.join();
    b.join();
  });
  saver_stop();
  std::vector<uint8_t> blob, chunks;
  ok = state_serialize(STATE_FULL, -1, blob) && state_snapshot(STATE_FULL, -1, chunks) && ok;
  stats load = measure(runs, [&] {
    state_reset();
    ok = state_deserialize(blob.data(), blob.size()) && ok;
  });
  ok = ok && (int)world.user.size() == users;
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  printf("%d users: chunks %zu bytes, blob %zu bytes, peak with the records %ld MiB%s\n", users, chunks.size(),
         blob.size(), records / 1024, ok ? "" : " (FAILED)");
  print("save by the saver (snapshot, pack, write)", save);
  printf("  %-52s %.2f ms, %.2f ms, %.2f ms\n", "  its steps, medians", median(snap), median(pack), median(write));
  printf("  %-52s %9.2f ms\n", "longest state-lock hold of a snapshot", server_save_figures().longest_hold);
  printf("  %-52s %9.2f ms\n", "longest wait for the lock, one save", one);
  printf("  %-52s %9.2f ms\n", "longest wait for the lock, two at once", two);
  print("state_deserialize", load);
  if (users == 10000) levels(chunks);
  printf("  peak memory %ld MiB, %.1f KiB a user\n", peak_rss_kb() / 1024, (double)peak_rss_kb() / users);
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 4 && strcmp(argv[1], "--run") == 0) return child_run(atoi(argv[2]), argv[3]);
  printf("world state: %zu bytes per user record; deserialize times include building the records\n",
         sizeof(user_t));
  fflush(stdout);
  int status = 0;
  for (int users : {1000, 10000, 100000}) {
    tmpdir d;
    std::string cmd = shell_quote(argv[0]) + " --run " + std::to_string(users) + " " + shell_quote(d.path);
    status |= system(cmd.c_str());
  }
  return status ? 1 : 0;
}
