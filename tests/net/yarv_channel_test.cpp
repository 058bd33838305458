// Two queues over a seeded channel that drops, duplicates and reorders:
// with traffic both ways and bursts of 64, every payload arrives exactly
// once and in order, once traffic goes on after the last one.
#include <gtest/gtest.h>

#include <algorithm>

#include "channel.h"
#include "reader.h"

namespace {

constexpr uint32_t MESSAGES = 100000;  // both directions together

// Payload k of a stream: its number, then bytes derived from it; lengths
// from 4 to 303, and the largest payload now and then.
std::vector<uint8_t> payload(uint32_t k) {
  size_t len = k % 97 == 0 ? (size_t)YARV_PAYLOAD : 4 + (k * 2654435761u >> 8) % 300;
  std::vector<uint8_t> b(len);
  wr_le(b.data(), k, 4);
  for (size_t i = 4; i < len; i++) b[i] = (uint8_t)(k * 7 + i);
  return b;
}

struct run_t {
  uint32_t sent[2] = {0, 0}, got[2] = {0, 0};
  int bad = 0, refused = 0;
  size_t most_waiting = 0;
};

void send_next(yarv_pair_t &p, run_t &r, int side) {
  std::vector<uint8_t> b = payload(r.sent[side]++);
  if (p.send(side, b.data(), (int)b.size()) < 0) r.refused++;
  r.most_waiting = std::max(r.most_waiting, p.q[side].backlog.size());
}

struct Loss : ::testing::TestWithParam<double> {};

TEST_P(Loss, EveryPayloadOnceInOrder) {
  test_platform_reset();
  auto p = yarv_pair(1234);
  p->loss = GetParam();
  p->dup = 0.01;
  p->reorder = 0.02;
  p->delay = 4;
  run_t r;
  auto check = [&](int side, std::span<const uint8_t> got) {
    // Side s receives what side 1 - s sent.
    std::vector<uint8_t> want = payload(r.got[side]++);
    if (!std::equal(got.begin(), got.end(), want.begin(), want.end())) r.bad++;
  };
  std::mt19937 traffic(99);
  int bursts = 0;
  while (r.sent[0] + r.sent[1] < MESSAGES) {
    for (int side = 0; side < 2; side++) {
      if (traffic() % 2) send_next(*p, r, side);
      if (traffic() % 500 == 0) {
        for (int i = 0; i < 64; i++) send_next(*p, r, side);
        bursts++;
      }
    }
    p->tick(check);
  }
  // The last ones in a burst each way, so losses at the very end are met.
  for (int side = 0; side < 2; side++)
    for (int i = 0; i < 64; i++) send_next(*p, r, side);
  uint32_t main_sent[2] = {r.sent[0], r.sent[1]};
  // Traffic goes on: one message each way every fourth tick.
  int ticks = 0;
  while ((r.got[1] < main_sent[0] || r.got[0] < main_sent[1]) && ticks < 20000) {
    if (++ticks % 4 == 0)
      for (int side = 0; side < 2; side++) send_next(*p, r, side);
    p->tick(check);
  }
  EXPECT_GT(bursts, 50);
  EXPECT_EQ(r.bad, 0);
  EXPECT_EQ(r.refused, 0);
  EXPECT_GE(r.got[1], main_sent[0]);
  EXPECT_GE(r.got[0], main_sent[1]);
  EXPECT_LT(r.most_waiting, YARV_BACKLOG);
}

INSTANTIATE_TEST_SUITE_P(Channel, Loss, ::testing::Values(0.0, 0.01, 0.05));

}  // namespace
