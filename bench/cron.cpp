// Attribute sets and timer jobs: sets per second of a primary attribute with
// 64 attributes of which 32 are formulas of about 20 instructions; the
// wake-up lateness of 16 timer jobs on a 1 ms main loop; the CPU time of a
// job that waits on a dialog; and how long cron_stop takes.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench.h"
#include "cron.h"
#include "platform.h"
#include "script.h"
#include "script_asm.h"
#include "state.h"
#include "test_platform.h"
#include "world.h"

namespace {

double cpu_ms() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return (double)ru.ru_utime.tv_sec * 1e3 + ru.ru_utime.tv_usec / 1e3 + (double)ru.ru_stime.tv_sec * 1e3 +
         ru.ru_stime.tv_usec / 1e3;
}

// 32 primaries, then 32 formulas of 20 instructions each.
void make_attrs() {
  world.numattr = world.numslots = 64;
  world.attr.resize(64);
  for (int i = 0; i < 64; i++) {
    world_attr_t &a = world.attr[(size_t)i];
    a.kind = i < 32 ? WORLD_ATTR_PRIMARY : WORLD_ATTR_CALC;
    a.slot = i;
    a.file = -1;
    if (i >= 32) {
      std::string src = "PUSH8 1\n";
      for (int k = 0; k < 9; k++) src += "PUSH8 3\nMUL\n";
      a.script = sa::assemble(src + "END");
    }
  }
}

void bench_sets() {
  make_attrs();
  entity_t e;
  e.values.assign(64, 0);
  const int n = 20000;
  clk::time_point t = clk::now();
  for (int i = 0; i < n; i++) script_set_attr(&e, i % 32, i);
  double ms = ms_since(t);
  printf("attribute sets: %d in %.1f ms, %.0f sets/s, 32 formula runs each\n", n, ms, n / ms * 1e3);
}

// 16 jobs of 100 ms raise an alert; the main loop sets the clock every
// 1 ms and notes when each alert lands after its due time.
void bench_lateness() {
  world.numalert = 3;
  std::vector<gf::bytes> code(16, sa::assemble("PUSH8 2\nCALL alert"));
  clk::time_point t0 = clk::now();
  ticks_set(0);
  for (auto &c : code) cron_add(1, c.data(), (int32_t)c.size(), -1, nullptr, nullptr, 100);
  std::vector<double> late;
  size_t seen = 0;
  while (ms_since(t0) < 2000) {
    ticks_set((uint32_t)ms_since(t0));
    cron_wake();
    cron_poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::recursive_mutex> l(state_lock);
    double now = ms_since(t0);
    for (; seen < test_effects.size(); seen++) late.push_back(now - (double)((int)now / 100 * 100));
  }
  clk::time_point s = clk::now();
  cron_stop();
  double stop = ms_since(s);
  std::sort(late.begin(), late.end());
  if (!late.empty())
    printf("timer lateness, 16 jobs: %zu runs, median %.2f ms, worst %.2f ms; cron_stop %.2f ms\n", late.size(),
           late[late.size() / 2], late.back(), stop);
}

void bench_dialog_wait() {
  world.numdlg = 1;
  test_effects_wait = true;
  gf::bytes c = sa::assemble("PUSH8 0\nPUSH8 100\nCALL dialog");
  cron_add(1, c.data(), (int32_t)c.size(), -1, nullptr, nullptr, 100);
  double cpu = cpu_ms();
  clk::time_point t = clk::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  printf("job waiting on a dialog: %.2f ms CPU in %.0f ms\n", cpu_ms() - cpu, ms_since(t));
  clk::time_point s = clk::now();
  cron_stop();
  printf("cron_stop while waiting: %.2f ms\n", ms_since(s));
}

}  // namespace

int main() {
  main_progname = "bench";
  bench_sets();
  bench_lateness();
  bench_dialog_wait();
  return 0;
}
