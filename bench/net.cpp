// Prints the datagram queue's throughput through a send/push/pop pair, and
// the datagrams it puts on the wire per delivered payload at 0%, 1% and 5%
// loss, against the floor of one datagram per payload.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "../tests/net/channel.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Frames per second: A sends, B takes the frame in and pops the payload, A
// takes B's acknowledgements in. Frames wait in fixed boxes, so the figure
// is the queue's own cost.
struct box_t {
  uint8_t frame[YARV_MTU];
  int length;
};

double pair_rate(int length, int frames) {
  auto a = std::make_unique<yarv_t>(), b = std::make_unique<yarv_t>();
  int ida = 0, idb = 1;
  static box_t to[2][64];
  int count[2] = {0, 0};
  test_xmit_hook = [&](void *peer, const uint8_t *f, int n) {
    int side = 1 - *static_cast<int *>(peer);
    if (count[side] < 64) {
      memcpy(to[side][count[side]].frame, f, (size_t)n);
      to[side][count[side]++].length = n;
    }
    return n;
  };
  std::vector<uint8_t> payload((size_t)length, 7);
  uint8_t buf[YARV_MTU];
  long popped = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; i++) {
    yarv_send(a.get(), payload.data(), length, &ida);
    for (int side : {1, 0}) {
      yarv_t *q = side ? b.get() : a.get();
      for (int k = 0; k < count[side]; k++) {
        const box_t &in = to[side][k];  // pushes add only to the other side's boxes
        yarv_push(q, in.frame, in.length, side ? &idb : &ida);
      }
      count[side] = 0;
    }
    while (yarv_pop(b.get(), buf, sizeof buf) > 0) popped++;
  }
  double s = seconds_since(t0);
  test_xmit_hook = nullptr;
  if (popped != frames) fprintf(stderr, "pair: %ld of %d delivered\n", popped, frames);
  return frames / s;
}

struct traffic_t {
  const char *name;
  int burst;      // messages sent at once by side 0 every period ticks
  int period;
  bool both;      // side 1 sends a message every other tick too
};

// Runs until total messages are sent, then lets traffic go on (a message
// each way every fourth tick) until all of those have arrived.
void wire_row(double loss, const traffic_t &t, long total) {
  auto p = yarv_pair(7);
  p->loss = loss;
  p->reorder = 0.01;
  p->delay = 4;
  uint8_t msg[64] = {};
  long sent[2] = {0, 0}, got[2] = {0, 0};  // got[s]: arrived at side s
  auto send = [&](int side) {
    p->send(side, msg, sizeof msg);
    sent[side]++;
  };
  auto on_pop = [&](int side, std::span<const uint8_t>) { got[side]++; };
  size_t bare = 0;  // frames without payload: acknowledgements, requests
  p->drop = [&](int, std::span<const uint8_t> f) {
    bare += f.size() == YARV_HDR;
    return false;
  };
  for (int tick = 0; sent[0] + sent[1] < total; tick++) {
    if (tick % t.period == 0)
      for (int i = 0; i < t.burst; i++) send(0);
    if (t.both && tick % 2 == 0) send(1);
    p->tick(on_pop);
  }
  const long main0 = sent[0], main1 = sent[1];
  for (int tick = 1; got[1] < main0 || got[0] < main1; tick++) {
    if (tick % 4 == 0) {
      send(0);
      send(1);
    }
    p->tick(on_pop);
  }
  long delivered = got[0] + got[1];
  printf("%5.0f%%  %-28s %9ld %10zu %8.3f %8.3f %8.3f\n", loss * 100, t.name, delivered, p->datagrams,
         (double)p->datagrams / (double)delivered, (double)(p->datagrams - bare) / (double)delivered,
         (double)bare / (double)delivered);
}

}  // namespace

int main() {
  pair_rate(256, 500000);  // warm-up
  printf("send/push/pop pair\n");
  for (int length : {16, 256, YARV_PAYLOAD})
    printf("  %4d-byte payloads: %6.2f M frames/s\n", length, pair_rate(length, 2000000) / 1e6);

  printf("\ndatagrams on the wire per delivered payload (floor 1.000); data frames\n"
         "(first sends and resends) and bare frames (acknowledgements, resend\n"
         "requests) per payload; 1%% of frames reordered, 10 ms a tick\n");
  printf(" loss  %-28s %9s %10s %8s %8s %8s\n", "traffic", "payloads", "datagrams", "ratio", "data", "bare");
  const traffic_t kinds[] = {
      {"both ways, one per 2 ticks", 1, 2, true},
      {"one way, one per tick", 1, 1, false},
      {"one way, bursts of 64", 64, 40, false},
  };
  for (double loss : {0.0, 0.01, 0.05})
    for (const traffic_t &t : kinds) wire_row(loss, t, 200000);
  return 0;
}
