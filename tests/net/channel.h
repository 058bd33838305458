// Two datagram queues joined by a seeded channel that can drop, duplicate
// and hold frames back (reordering them); shared by the queue tests and the
// network benchmark. Frames travel through the test platform's net_xmit;
// each tick is ms_per_tick of main_ticks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <span>
#include <vector>

#include "platform.h"
#include "test_platform.h"
#include "yarv.h"

struct yarv_pair_t {
  struct dgram {
    uint64_t at;
    std::vector<uint8_t> bytes;
  };
  yarv_t q[2];
  int id[2] = {0, 1};             // the peer pointer each side's calls pass
  std::vector<dgram> flight[2];   // frames on their way to side i
  std::mt19937 rng;
  double loss = 0, dup = 0;
  double reorder = 0;             // chance that a frame is held back
  int delay = 1;                  // by 1..delay extra ticks
  uint64_t now = 0;
  uint32_t ms_per_tick = 10;      // main_ticks advance per tick
  size_t datagrams = 0;           // frames handed to the channel
  // A test's own drop rule, asked for each frame before the random one.
  std::function<bool(int to, std::span<const uint8_t> frame)> drop;

  explicit yarv_pair_t(uint32_t seed = 1) : rng(seed) {
    test_xmit_hook = [this](void *peer, const uint8_t *f, int n) {
      carry(1 - *static_cast<int *>(peer), f, n);
      return n;
    };
  }
  ~yarv_pair_t() { test_xmit_hook = nullptr; }

  bool chance(double p) { return p > 0 && std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  void carry(int to, const uint8_t *f, int n) {
    datagrams++;
    std::span<const uint8_t> frame(f, (size_t)n);
    if ((drop && drop(to, frame)) || chance(loss)) return;
    int copies = chance(dup) ? 2 : 1;
    for (int c = 0; c < copies; c++) {
      uint64_t at = now + 1 + (chance(reorder) ? 1 + rng() % (unsigned)delay : 0);
      flight[to].push_back({at, std::vector<uint8_t>(f, f + n)});
    }
  }
  int send(int side, const void *p, int n) { return yarv_send(&q[side], p, n, &id[side]); }
  // One tick: every frame due is pushed into its queue, and each queue is
  // drained after each push.
  template <class F>
  void tick(F &&on_pop) {
    now++;
    ticks_set(ticks_now() + ms_per_tick);
    for (int side = 0; side < 2; side++) {
      std::vector<dgram> due, later;
      for (auto &d : flight[side]) (d.at <= now ? due : later).push_back(std::move(d));
      flight[side] = std::move(later);
      for (auto &d : due) {
        yarv_push(&q[side], d.bytes.data(), (int)d.bytes.size(), &id[side]);
        uint8_t buf[YARV_MTU];
        int n;
        while ((n = yarv_pop(&q[side], buf, sizeof buf)) > 0) on_pop(side, std::span<const uint8_t>(buf, (size_t)n));
      }
    }
  }
};

inline std::unique_ptr<yarv_pair_t> yarv_pair(uint32_t seed = 1) { return std::make_unique<yarv_pair_t>(seed); }
