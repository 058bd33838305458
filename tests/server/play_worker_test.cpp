// A worker in process, its frames captured by the test platform: a map
// asked for while the queue's backlog is nearly full still arrives whole,
// the worker waiting for the player's acknowledgements between pieces.
#include <chrono>
#include <map>
#include <thread>

#include "fixture.h"
#include "reader.h"
#include "services.h"
#include "udp.h"
#include "yarv.h"

namespace {

constexpr int BIG = 16;  // "big" in a 4 x 4 grid game

std::vector<uint8_t> frame(uint16_t w0, uint16_t w1, uint16_t mask, const std::vector<uint8_t> &payload = {}) {
  std::vector<uint8_t> f(YARV_HDR + payload.size());
  wr_be(f.data(), w0, 2);
  wr_be(f.data() + 2, w1, 2);
  wr_le(f.data() + 4, mask, 2);
  std::copy(payload.begin(), payload.end(), f.begin() + YARV_HDR);
  return f;
}

TEST_F(ServerTest, LargeMapWaitsForRoomInTheBacklog) {
  serve({.grid = 4});
  int32_t s;
  user_t *u;
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    s = user_add("reader", nullptr, nullptr, nullptr);
    ASSERT_GE(s, 0);
    u = world.user[(size_t)s];
    u->net.family = AF_INET;
    u->net.addr[0] = 127;
    u->net.port = 1;
    u->logout = 0;
    u->lastseen = server_now();
  }
  // All but three places of the backlog taken by messages the player has
  // not acknowledged.
  const uint8_t filler[1] = {0};
  for (size_t i = 0; i < YARV_QUEUE + YARV_BACKLOG - 3; i++) ASSERT_GE(udp_send(s, NET_UPDATE, filler, 1), 0);
  std::vector<uint8_t> want = server_map_read(BIG);
  size_t pieces = (want.size() + NET_PIECE_MAX - 1) / NET_PIECE_MAX;
  ASSERT_GT(pieces, 3u);
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    std::vector<uint8_t> req = net_message(NET_MAPREQ, std::vector<uint8_t>{BIG, 0, 0, 0});
    std::vector<uint8_t> f = frame(0, 0x7FFF, 0, req);
    yarv_push(&u->net.yarv, f.data(), (int)f.size(), u);
  }
  std::atomic<bool> ended{false};
  std::thread worker([&] {
    udp_pop(s);
    ended = true;
  });
  // The worker fills the backlog with the first pieces; with more to queue
  // it must then wait for room, not end.
  bool full = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !full && std::chrono::steady_clock::now() < end;) {
    {
      std::lock_guard<std::recursive_mutex> g(state_lock);
      full = u->net.yarv.backlog.size() == YARV_BACKLOG;
    }
    if (!full) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(full);
  EXPECT_FALSE(ended) << "the pieces cannot all fit yet";
  // The player acknowledges everything in flight, again and again, until
  // the worker has queued every piece and the queue has sent them.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (bool sent = false; !sent && std::chrono::steady_clock::now() < deadline;) {
    {
      std::lock_guard<std::recursive_mutex> g(state_lock);
      yarv_t &q = u->net.yarv;
      std::vector<uint8_t> ack = frame(0, (uint16_t)(0x8000 | ((q.out - 1) & 0x7FFF)), 0xFFFF);
      yarv_push(&q, ack.data(), (int)ack.size(), u);
      sent = ended && q.backlog.empty();
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  worker.join();
  ASSERT_TRUE(ended);
  // The map pieces among the frames sent, each sequence once.
  std::map<uint16_t, std::vector<uint8_t>> by_seq;
  for (const std::vector<uint8_t> &x : test_xmits)
    if (x.size() > YARV_HDR + 2 && (x[YARV_HDR] & 31) == NET_MAPDATA)
      by_seq[(uint16_t)((x[0] << 8 | x[1]) & 0x7FFF)] = std::vector<uint8_t>(x.begin() + YARV_HDR, x.end());
  ASSERT_EQ(by_seq.size(), pieces);
  net_mapbuf_t buf;
  std::vector<uint8_t> got;
  bool whole = false;
  for (auto &[seq, msg] : by_seq) {
    net_msg_t m;
    ASSERT_TRUE(net_parse(msg, 0, m));
    whole = net_map_collect(buf, world.nummap, m, got);
  }
  ASSERT_TRUE(whole);
  EXPECT_EQ(got, want);
}

}  // namespace
