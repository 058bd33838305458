// Workers in process, their frames captured by the test platform: a map
// asked for while the queue's backlog is nearly full still arrives whole,
// the worker waiting for the player's acknowledgements between pieces; a
// move is relayed to exactly the users listed around the mover's map, as
// they move, log out and in.
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "fixture.h"
#include "play_client.h"
#include "reader.h"
#include "scramble.h"
#include "script.h"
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
    user_bind(s, 1);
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
    yarv_push(u->net.yarv.get(), f.data(), (int)f.size(), u);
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
      full = u->net.yarv->backlog.size() == YARV_BACKLOG;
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
      yarv_t &q = *u->net.yarv;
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

// A user logged in over UDP at 127.0.0.x, standing on map m.
int32_t bound_user(const std::string &name, int32_t m) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  int32_t i = user_add(name.c_str(), nullptr, nullptr, nullptr);
  EXPECT_GE(i, 0);
  user_t *u = world.user[(size_t)i];
  u->net.family = AF_INET;
  u->net.addr[0] = 127;
  u->net.addr[3] = (uint8_t)(i + 1);
  u->logout = 0;
  u->lastseen = server_now();
  u->ent.map = m;
  user_bind(i, htons(5000));
  return i;
}

// Has user s's worker carry out a move to map m; the users that got a
// relay of it.
std::set<int32_t> move(int32_t s, int32_t m) {
  std::set<int32_t> got;
  test_xmit_hook = [&](void *peer, const uint8_t *, int length) {
    if (length > YARV_HDR) got.insert(static_cast<user_t *>(peer)->net.index);
    return length;
  };
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    yarv_t *q = world.user[(size_t)s]->net.yarv.get();
    std::vector<uint8_t> f = frame(0, 0x7FFF, 0, net_message(NET_MOVE, play_move(m, 16, 16, 0)));
    wr_be(f.data(), q->next_pop, 2);
    EXPECT_EQ(yarv_push(q, f.data(), (int)f.size(), world.user[(size_t)s]), 1);
  }
  udp_pop(s);
  test_xmit_hook = nullptr;
  return got;
}

TEST_F(ServerTest, MovesReachExactlyTheUsersAroundTheMover) {
  serve({.grid = 4});
  server_neighbours();
  auto id = [](int x, int y) { return y * 4 + x; };
  int32_t mover = bound_user("mover", id(1, 1));
  int32_t same = bound_user("same", id(1, 1)), south = bound_user("south", id(1, 2));
  int32_t corner = bound_user("corner", id(0, 0)), far = bound_user("far", id(3, 3));
  int32_t big = bound_user("big", 16), nomap = bound_user("nomap", -1);
  int32_t banned = bound_user("banned", id(1, 1)), away = bound_user("away", id(2, 1));
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    world.user[(size_t)banned]->banned = 1;
    server_log_out(*world.user[(size_t)away], server_now());
  }
  EXPECT_EQ(move(mover, id(1, 1)), (std::set<int32_t>{same, south, corner}));
  // Users that move are listed under their new map.
  EXPECT_EQ(move(far, id(2, 2)), (std::set<int32_t>{mover, same, south}));
  EXPECT_EQ(move(south, id(3, 0)), (std::set<int32_t>{}));
  EXPECT_EQ(move(mover, id(1, 1)), (std::set<int32_t>{same, corner, far}));
  // The mover's own new map counts: from (1, 1) to (3, 1).
  EXPECT_EQ(move(mover, id(3, 1)), (std::set<int32_t>{south, far}));
  // Logged in again, a user is listed where it stands.
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    user_t &a = *world.user[(size_t)away];
    a.net.family = AF_INET;
    a.net.addr[0] = 127;
    a.logout = 0;
    user_bind(away, htons(5001));
  }
  EXPECT_EQ(move(mover, id(3, 1)), (std::set<int32_t>{south, far, away}));
  // A removal of a user before them renumbers the bound ones.
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    user_remove(big);
  }
  EXPECT_EQ(move(mover, id(3, 1)), (std::set<int32_t>{south, far, away - 1}));
  EXPECT_EQ(world.user[(size_t)nomap - 1]->net.index, nomap - 1);
}

// A script that moves a user's entity lists the user under its new map at
// once: the next relay around that map reaches it, none around the old.
TEST_F(ServerTest, AUserMovedByAScriptIsRelayedAroundItsNewMap) {
  serve({.grid = 4});
  server_neighbours();
  auto id = [](int x, int y) { return y * 4 + x; };
  int32_t corner = bound_user("corner", id(0, 0)), far = bound_user("far", id(3, 3));
  int32_t other = bound_user("other", id(3, 2));
  auto run_location = [](entity_t *e, int32_t map) {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    script_ctx_t f{};
    f.self = e;
    script_push(&f, 2);  // direction
    script_push(&f, 0);
    script_cmd(&f, 13, 2, {.map = map, .x = 1, .y = 1});
  };
  ASSERT_EQ(move(corner, id(0, 0)), (std::set<int32_t>{}));
  run_location(&world.user[(size_t)far]->ent, id(1, 1));
  EXPECT_EQ(world.user[(size_t)far]->ent.map, id(1, 1));
  EXPECT_EQ(move(corner, id(0, 0)), (std::set<int32_t>{far}));
  EXPECT_EQ(move(other, id(3, 2)), (std::set<int32_t>{}));
  // An entity that is no user's moves without touching the lists.
  entity_t npc{};
  npc.map = id(3, 3);
  run_location(&npc, id(0, 1));
  EXPECT_EQ(move(corner, id(0, 0)), (std::set<int32_t>{far}));
}

TEST_F(ServerTest, ReceivingKeepsEachUsersMessagesInOrder) {
  serve({.grid = 4});
  server_neighbours();
  auto id = [](int x, int y) { return y * 4 + x; };
  // The player on a socket of its own, bound as its hello would.
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in me{};
  me.sin_family = AF_INET;
  me.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, (sockaddr *)&me, sizeof me), 0);
  socklen_t len = sizeof me;
  getsockname(fd, (sockaddr *)&me, &len);
  int32_t a = bound_user("a", id(0, 0)), b = bound_user("b", id(1, 1));
  user_t *ua = world.user[(size_t)a];
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    ua->net.addr[3] = 1;
    for (int i = 0; i < 256; i++) ua->net.key[i] = (uint8_t)(i * 5 + 3);
    user_bind(a, me.sin_port);
  }
  sockaddr_storage to{};
  socklen_t tolen = sizeof to;
  getsockname(server_udp, (sockaddr *)&to, &tolen);
  yarv_t player;
  auto say = [&](int type, const std::vector<uint8_t> &body) {
    std::vector<uint8_t> f, msg = net_message(type, body);
    test_xmit_hook = [&](void *, const uint8_t *x, int n) {
      f.assign(x, x + n);
      return n;
    };
    yarv_send(&player, msg.data(), (int)msg.size(), nullptr);
    net_scramble(f.data(), f.size(), ua->net.key);
    ASSERT_EQ(sendto(fd, f.data(), f.size(), 0, (sockaddr *)&to, tolen), (ssize_t)f.size());
  };
  // What leaves the server, in order: 'p' a map piece to a, 'm' a move to b.
  std::mutex out_lock;
  std::string out;
  auto capture = [&] {
    out.clear();
    test_xmit_hook = [&](void *peer, const uint8_t *x, int n) {
      std::lock_guard<std::mutex> g(out_lock);
      if (n > YARV_HDR + 2 && peer == ua && (x[YARV_HDR] & 31) == NET_MAPDATA) out += 'p';
      if (n > YARV_HDR + 2 && peer == world.user[(size_t)b]) out += 'm';
      return n;
    };
  };
  auto drain_until = [&](auto done) {
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         !done() && std::chrono::steady_clock::now() < end;)
      server_drain_udp(5);
  };
  say(NET_MOVE, play_move(id(1, 0), 16, 16, 0));
  capture();
  drain_until([&] {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    return ua->ent.map == id(1, 0);
  });
  EXPECT_EQ(out, "m");
  EXPECT_EQ(udp_workers(), 0);  // carried out by the receiving pass itself
  // A map request, then a move: the move waits for the worker that sends
  // the pieces, and the pieces leave first.
  say(NET_MAPREQ, play_i32(id(0, 0)));
  say(NET_MOVE, play_move(id(0, 1), 16, 16, 0));
  capture();
  drain_until([&] {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    return ua->ent.map == id(0, 1);
  });
  ASSERT_TRUE(udp_workers_wait(5000));
  test_xmit_hook = nullptr;
  std::lock_guard<std::mutex> g(out_lock);
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back(), 'm') << out;
  EXPECT_EQ(out.find('m'), out.size() - 1) << out;
  EXPECT_GE(out.size(), 2u) << out;
  close(fd);
}

}  // namespace
