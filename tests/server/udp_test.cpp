// UDP play in process: the hello binds a logged-in user's port and is echoed,
// a new session clears the queue, denied and unknown sources are dropped,
// datagrams reach the user's queue unscrambled, and udp_send's refusals.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "proto.h"
#include "reader.h"
#include "scramble.h"
#include "server.h"
#include "state.h"
#include "test_platform.h"
#include "udp.h"
#include "world.h"
#include "yarv.h"

namespace {

std::vector<uint8_t> data_frame(uint16_t seq, const std::vector<uint8_t> &msg, const uint8_t *key);

int loopback_udp(sockaddr_storage &at) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  EXPECT_EQ(bind(fd, (sockaddr *)&a, sizeof a), 0);
  socklen_t n = sizeof at;
  getsockname(fd, (sockaddr *)&at, &n);
  timeval tv{5, 0};  // a bound on a lost echo, never an expectation
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  return fd;
}

struct Udp : ::testing::Test {
  int srv = -1, cli = -1;
  sockaddr_storage srv_at{}, cli_at{};
  user_t *u = nullptr;
  const uint8_t token[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  void SetUp() override {
    world_free();
    test_platform_reset();
    srv = loopback_udp(srv_at);
    cli = loopback_udp(cli_at);
    server_udp = srv;
    u = new user_t;
    u->name = "ann";
    memcpy(u->net.token, token, 8);
    for (int i = 0; i < 256; i++) u->net.key[i] = (uint8_t)(i * 7 + 1);
    world.user.push_back(u);
    user_grant(0, AF_INET, (const uint8_t *)&reinterpret_cast<sockaddr_in *>(&cli_at)->sin_addr);
  }
  void TearDown() override {
    server_udp = 0;
    close(srv);
    close(cli);
    test_xmit_hook = nullptr;
    udp_sendmmsg = sendmmsg;
    udp_runs = true;
    world_free();
  }
  udp_hello_t hello(const uint8_t *t) { return udp_hello(std::span<const uint8_t, 8>(t, 8)); }
  void push(const uint8_t *d, size_t n, const sockaddr_storage &from) {
    std::vector<uint8_t> b(d, d + n);
    udp_push(from, b.data(), (int)b.size());
  }
  std::vector<uint8_t> echo() {
    uint8_t b[64];
    ssize_t n = recv(cli, b, sizeof b, 0);
    return n < 0 ? std::vector<uint8_t>{} : std::vector<uint8_t>(b, b + n);
  }
  void push_frame(uint16_t seq, const std::vector<uint8_t> &msg) {
    std::vector<uint8_t> f = data_frame(seq, msg, u->net.key);
    udp_push(cli_at, f.data(), (int)f.size());
  }
  // A data frame from the player's side of the queue, scrambled.
  std::vector<uint8_t> frame(yarv_t &q, const std::vector<uint8_t> &msg) {
    std::vector<uint8_t> out;
    test_xmit_hook = [&](void *, const uint8_t *f, int n) {
      out.assign(f, f + n);
      return n;
    };
    yarv_send(&q, msg.data(), (int)msg.size(), nullptr);
    test_xmit_hook = nullptr;
    net_scramble(out.data(), out.size(), u->net.key);
    return out;
  }
};

TEST_F(Udp, HelloBindsThePortOnceAndIsAlwaysEchoed) {
  uint8_t wrong[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  push(hello(wrong).data(), 16, cli_at);  // no answer: the next echo is the right one's
  EXPECT_FALSE(u->net.yarv);  // no queue before the hello
  auto h = hello(token);
  push(h.data(), 16, cli_at);
  EXPECT_EQ(echo(), std::vector<uint8_t>(h.begin(), h.end()));
  EXPECT_EQ(u->net.port, reinterpret_cast<sockaddr_in *>(&cli_at)->sin_port);
  ASSERT_TRUE(u->net.yarv);
  EXPECT_EQ(u->net.yarv->out, 0);
  // A second hello is echoed and changes nothing.
  u->net.yarv->out = 3;
  push(h.data(), 16, cli_at);
  EXPECT_EQ(echo(), std::vector<uint8_t>(h.begin(), h.end()));
  ASSERT_TRUE(u->net.yarv);
  EXPECT_EQ(u->net.yarv->out, 3);
}

// What a log-in over TLS does to the record (session.cpp's grant): the
// address of the connection, the UDP port still to be bound.
void log_in_again(int32_t i, const sockaddr_storage &from) {
  user_unbind(*world.user[(size_t)i]);
  world.user[(size_t)i]->logout = 0;
  user_grant(i, AF_INET, (const uint8_t *)&reinterpret_cast<const sockaddr_in *>(&from)->sin_addr);
}

TEST_F(Udp, EachLogInHasAFreshQueueOnlyWhileItLasts) {
  auto h = hello(token);
  push(h.data(), 16, cli_at);
  ASSERT_EQ(echo().size(), 16u);
  ASSERT_TRUE(u->net.yarv);
  push_frame(0, {0x34, 0x00, 1});
  u->net.yarv->out = 5;
  ASSERT_EQ(yarv_pend(u->net.yarv.get()), 1);
  server_log_out(*u, server_now());
  EXPECT_FALSE(u->net.yarv);  // released with the log-out
  EXPECT_EQ(u->net.port, 0);
  log_in_again(0, cli_at);
  EXPECT_FALSE(u->net.yarv);  // not before the hello
  push(h.data(), 16, cli_at);
  ASSERT_EQ(echo().size(), 16u);
  ASSERT_TRUE(u->net.yarv);
  EXPECT_EQ(u->net.yarv->out, 0);  // nothing of the last session
  EXPECT_EQ(yarv_pend(u->net.yarv.get()), 0);
  EXPECT_EQ(u->net.yarv->receive[0].lenlo, 0);
  // A blob of the state read into the table brings users without queues.
  std::vector<uint8_t> blob;
  ASSERT_TRUE(state_serialize(STATE_FULL, -1, blob));
  ASSERT_EQ(state_deserialize(blob.data(), blob.size()), 1);
  ASSERT_EQ(world.user.size(), 2u);
  EXPECT_FALSE(world.user[1]->net.yarv);
  EXPECT_EQ(world.user[1]->net.port, 0);
}

TEST_F(Udp, SenderIsFoundAtThePortOfItsLatestHello) {
  sockaddr_storage second_at{};
  int second = loopback_udp(second_at);
  yarv_t player;
  std::vector<uint8_t> msg = {0x48, 0x01, 9, 8, 7};
  auto h = hello(token);
  push(h.data(), 16, cli_at);
  ASSERT_EQ(echo().size(), 16u);
  // Logged in again, the player says its hello from another port.
  log_in_again(0, cli_at);
  push(h.data(), 16, second_at);
  uint8_t b[64];
  ASSERT_EQ(recv(second, b, sizeof b, 0), 16);
  EXPECT_EQ(u->net.port, reinterpret_cast<sockaddr_in *>(&second_at)->sin_port);
  std::vector<uint8_t> f = frame(player, msg);
  push(f.data(), f.size(), cli_at);  // the old port: no one there now
  EXPECT_EQ(yarv_pend(u->net.yarv.get()), 0);
  push(f.data(), f.size(), second_at);
  EXPECT_EQ(yarv_pend(u->net.yarv.get()), 1);
  // Banned, the user is not found at its port; logged out, nowhere.
  u->banned = 1;
  std::vector<uint8_t> g = frame(player, msg);
  push(g.data(), g.size(), second_at);
  EXPECT_EQ(u->net.yarv->in, 1);
  u->banned = 0;
  server_log_out(*u, server_now());
  push(g.data(), g.size(), second_at);
  EXPECT_FALSE(u->net.yarv);
  close(second);
}

// A hello binds the user granted at its address whose token it carries:
// users sharing an address each get their own, a wrong token or address
// none, and the table follows log-outs and the renumbering of a removal.
TEST_F(Udp, HelloFindsTheUserGrantedAtItsAddressByToken) {
  const uint8_t other_token[8] = {8, 7, 6, 5, 4, 3, 2, 1};
  const uint8_t *addr = u->net.addr;
  user_t *before = new user_t, *v = new user_t;
  before->name = "first";
  v->name = "bob";
  memcpy(v->net.token, other_token, 8);
  world.user.insert(world.user.begin(), before);  // ann is now user 1
  world.user.push_back(v);
  log_in_again(1, cli_at);
  user_grant(2, AF_INET, addr);
  sockaddr_storage elsewhere = cli_at;
  reinterpret_cast<sockaddr_in *>(&elsewhere)->sin_addr.s_addr = htonl(INADDR_LOOPBACK + 7);
  uint8_t wrong[8] = {1, 2, 3, 4, 5, 6, 7, 9};
  push(hello(wrong).data(), 16, cli_at);
  push(hello(token).data(), 16, elsewhere);
  EXPECT_EQ(u->net.port, 0);
  EXPECT_EQ(v->net.port, 0);
  push(hello(other_token).data(), 16, cli_at);
  ASSERT_EQ(echo().size(), 16u);
  EXPECT_TRUE(v->net.yarv);
  EXPECT_EQ(v->net.index, 2);
  EXPECT_FALSE(u->net.yarv);
  // A removal renumbers: ann's hello binds her at her new index.
  user_remove(0);
  push(hello(token).data(), 16, cli_at);
  ASSERT_EQ(echo().size(), 16u);
  ASSERT_TRUE(u->net.yarv);
  EXPECT_EQ(u->net.index, 0);
  EXPECT_EQ(v->net.index, 1);
  // Logged out, the token binds no one any more.
  server_log_out(*v, server_now());
  push(hello(other_token).data(), 16, cli_at);
  EXPECT_FALSE(v->net.yarv);
  EXPECT_EQ(v->net.port, 0);
}

TEST_F(Udp, DeniedAddressIsDropped) {
  // The entry as written under either bind: plain IPv4, and IPv4-mapped.
  state_deny_t plain;
  plain.family = AF_INET;
  memcpy(plain.addr, u->net.addr, 4);
  state_deny_t mapped;
  mapped.family = AF_INET6;
  mapped.addr[10] = mapped.addr[11] = 0xFF;
  memcpy(mapped.addr + 12, u->net.addr, 4);
  auto h = hello(token);
  for (const state_deny_t &d : {plain, mapped}) {
    world.deny = {d};
    push(h.data(), 16, cli_at);
    EXPECT_EQ(u->net.port, 0) << (int)d.family;
  }
  world.deny.clear();
  push(h.data(), 16, cli_at);
  EXPECT_EQ(echo(), std::vector<uint8_t>(h.begin(), h.end()));  // the first got no answer
}

TEST_F(Udp, DatagramsReachTheQueueOfTheBoundPortOnly) {
  auto h = hello(token);
  push(h.data(), 16, cli_at);
  ASSERT_EQ(echo().size(), 16u);
  yarv_t player;
  std::vector<uint8_t> msg = {0x48, 0x01, 9, 8, 7};  // word and body
  std::vector<uint8_t> f = frame(player, msg);
  sockaddr_storage other = cli_at;
  reinterpret_cast<sockaddr_in *>(&other)->sin_port ^= 0x0100;
  push(f.data(), f.size(), other);  // right address, another port
  EXPECT_EQ(yarv_pend(u->net.yarv.get()), 0);
  push(f.data(), f.size(), cli_at);
  uint8_t got[1536];
  ASSERT_EQ(yarv_pend(u->net.yarv.get()), 1);
  ASSERT_EQ(yarv_pop(u->net.yarv.get(), got, sizeof got), (int)msg.size());
  EXPECT_EQ(std::vector<uint8_t>(got, got + msg.size()), msg);
  for (int n : {1, 5, 1536}) {  // short or long garbage is dropped by the queue
    std::vector<uint8_t> junk((size_t)n, 0xA5);
    push(junk.data(), junk.size(), cli_at);
  }
  EXPECT_EQ(yarv_pend(u->net.yarv.get()), 0);
}

TEST_F(Udp, SendRefusals) {
  uint8_t body[1300] = {};
  EXPECT_EQ(udp_send(0, NET_UPDATE, body, 4), -1);  // no port before the hello
  auto h = hello(token);
  push(h.data(), 16, cli_at);
  test_xmits.clear();
  for (auto [user, len] : std::vector<std::pair<int, int>>{{-1, 4}, {1, 4}, {0, -1}, {0, 1275}})
    EXPECT_EQ(udp_send(user, NET_UPDATE, body, len), -1) << user << " " << len;
  EXPECT_EQ(udp_send(0, NET_UPDATE, body, 1273), -2);
  EXPECT_TRUE(test_xmits.empty());
  body[0] = 0xEE;
  EXPECT_GT(udp_send(0, NET_UPDATE, body, 3), 0);
  ASSERT_EQ(test_xmits.size(), 1u);
  const std::vector<uint8_t> &x = test_xmits[0];
  ASSERT_EQ(x.size(), (size_t)YARV_HDR + 5);
  uint16_t word = net_word(3, NET_UPDATE);
  EXPECT_EQ(std::vector<uint8_t>(x.begin() + YARV_HDR, x.end()),
            (std::vector<uint8_t>{(uint8_t)word, (uint8_t)(word >> 8), 0xEE, 0, 0}));
  server_udp = 0;
  EXPECT_EQ(udp_send(0, NET_UPDATE, body, 3), -1);
  server_udp = srv;
}

// Data frame seq from a player that has received nothing, scrambled.
std::vector<uint8_t> data_frame(uint16_t seq, const std::vector<uint8_t> &msg, const uint8_t *key) {
  std::vector<uint8_t> f(YARV_HDR);
  wr_be(f.data(), seq, 2);
  wr_be(f.data() + 2, 0x7FFF, 2);
  f.insert(f.end(), msg.begin(), msg.end());
  net_scramble(f.data(), f.size(), key);
  return f;
}

TEST_F(Udp, BatchesLeaveWhenTheOuterOneCloses) {
  const uint8_t a[3] = {1, 2, 3}, b[1] = {9};
  EXPECT_FALSE(udp_batch_add(cli_at, sizeof(sockaddr_in), a, 3));  // none open
  {
    udp_batch_t outer;
    ASSERT_TRUE(udp_batch_add(cli_at, sizeof(sockaddr_in), a, 3));
    {
      udp_batch_t inner;
      ASSERT_TRUE(udp_batch_add(cli_at, sizeof(sockaddr_in), b, 1));
      EXPECT_FALSE(udp_batch_add(cli_at, sizeof(sockaddr_in), b, YARV_MTU + 1));
    }
    uint8_t got[8];
    EXPECT_EQ(recv(cli, got, sizeof got, MSG_DONTWAIT), -1);  // nothing left yet
  }
  EXPECT_EQ(echo(), std::vector<uint8_t>(a, a + 3));
  EXPECT_EQ(echo(), std::vector<uint8_t>(b, b + 1));
  // Handed to the sender threads, in order for one destination.
  {
    udp_batch_t handed(true);
    for (uint8_t i = 0; i < 40; i++) ASSERT_TRUE(udp_batch_add(cli_at, sizeof(sockaddr_in), &i, 1));
  }
  EXPECT_TRUE(udp_senders_wait(5000));
  for (uint8_t i = 0; i < 40; i++) ASSERT_EQ(echo(), std::vector<uint8_t>(1, i)) << (int)i;
}

// Stands in for the kernel's sendmmsg, counting the segmented sends (runs)
// it is given and, when asked, refusing them as a kernel without the
// option does.
int runs_given = 0;
bool refuse_runs = false;
int counting_sendmmsg(int fd, mmsghdr *msgs, unsigned n, int flags) {
  for (unsigned i = 0; i < n; i++) {
    if (!msgs[i].msg_hdr.msg_controllen) continue;
    // Refused, the run comes first in the next call.
    if (refuse_runs && i > 0) return sendmmsg(fd, msgs, i, flags);
    runs_given++;
    if (refuse_runs) {
      errno = EIO;
      return -1;
    }
  }
  return sendmmsg(fd, msgs, n, flags);
}

// Frames to one destination leave in segmented runs: at two plain sockets
// every frame still arrives as its own datagram, whole and in order, with
// runs cut where the lengths change, at the segment and byte limits, and
// frames to the two destinations mixed. A kernel that refuses a run gets
// every frame one by one from then on, none lost.
TEST_F(Udp, FramesToOnePeerLeaveInRunsAndArriveWholeInOrder) {
  sockaddr_storage other_at{};
  int other = loopback_udp(other_at);
  int room = 4 << 20;
  for (int fd : {cli, other}) setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  // Equal lengths, a shorter frame that ends a run, a longer one that starts
  // the next, a run longer than 64 segments and one past 65000 bytes.
  std::vector<int> lengths;
  for (int i = 0; i < 5; i++) lengths.push_back(22);
  lengths.push_back(9);
  for (int i = 0; i < 3; i++) lengths.push_back(40);
  for (int i = 0; i < 70; i++) lengths.push_back(22);
  for (int i = 0; i < 55; i++) lengths.push_back(YARV_MTU);
  lengths.push_back(1);
  udp_sendmmsg = counting_sendmmsg;
  for (bool refuse : {false, true}) {
    SCOPED_TRACE(refuse ? "refused" : "taken");
    udp_runs = true;
    refuse_runs = refuse;
    runs_given = 0;
    std::vector<std::vector<uint8_t>> to_cli, to_other;
    {
      udp_batch_t batch;
      for (size_t i = 0; i < lengths.size(); i++) {
        std::vector<uint8_t> f((size_t)lengths[i], (uint8_t)(i * 7));
        wr_le(f.data(), (uint32_t)i, 1);
        bool far = i % 4 == 3;  // every fourth to the other socket
        ASSERT_TRUE(udp_batch_add(far ? other_at : cli_at, sizeof(sockaddr_in), f.data(), (int)f.size()));
        (far ? to_other : to_cli).push_back(f);
      }
    }
    for (auto [fd, want] : {std::pair{cli, &to_cli}, std::pair{other, &to_other}})
      for (size_t i = 0; i < want->size(); i++) {
        std::vector<uint8_t> got(YARV_MTU + 1);
        ssize_t n = recv(fd, got.data(), got.size(), 0);
        ASSERT_GT(n, 0) << i;
        got.resize((size_t)n);
        ASSERT_EQ(got, (*want)[i]) << i;
      }
    uint8_t extra[8];
    EXPECT_EQ(recv(cli, extra, sizeof extra, MSG_DONTWAIT), -1);
    EXPECT_EQ(recv(other, extra, sizeof extra, MSG_DONTWAIT), -1);
    if (refuse) {
      EXPECT_EQ(runs_given, 1);  // the first refusal ends them
      EXPECT_FALSE(udp_runs);
    } else {
      EXPECT_GE(runs_given, 6);
      EXPECT_TRUE(udp_runs);
    }
  }
  close(other);
}

TEST_F(Udp, ReadyOnlyWithTheNextPayloadAndNoOverrun) {
  auto h = hello(token);
  push(h.data(), 16, cli_at);
  ASSERT_EQ(echo().size(), 16u);
  ASSERT_TRUE(u->net.yarv);
  yarv_t &q = *u->net.yarv;
  std::vector<uint8_t> msg = {0x34, 0x00, 1};  // an unknown type
  push_frame(1, msg);
  EXPECT_EQ(yarv_pend(&q), 1);
  EXPECT_EQ(yarv_ready(&q), 0);  // sequence 0 is missing
  push_frame(0, msg);
  EXPECT_EQ(yarv_ready(&q), 1);
  for (uint16_t s = 2; s < 16; s++) push_frame(s, msg);
  // Sequence 16 would take the slot of 0, not popped yet: dropped.
  push_frame(16, msg);
  EXPECT_EQ(q.in, 16);
  uint8_t got[64];
  ASSERT_EQ(yarv_pop(&q, got, sizeof got), 3);
  push_frame(16, msg);
  EXPECT_EQ(q.in, 17);
  for (int i = 1; i <= 16; i++) EXPECT_EQ(yarv_pop(&q, got, sizeof got), 3) << i;
  EXPECT_EQ(yarv_ready(&q), 0);
}

TEST_F(Udp, RemovalsWaitWhileWorkersRun) {
  auto h = hello(token);
  push(h.data(), 16, cli_at);
  ASSERT_EQ(echo().size(), 16u);
  const uint64_t now = server_now();
  // Behind ann: a password-less account older than a day, logged out.
  user_t *old = new user_t;
  old->name = "old";
  old->created = now - 2 * 86400;
  old->logout = now - 86400;
  world.user.push_back(old);
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    push_frame(0, {0x34, 0x00, 1});
    udp_start_workers();  // the worker waits for the lock
    udp_start_workers();  // one per user at most
    EXPECT_EQ(udp_workers(), 1);
    EXPECT_EQ(server_upkeep(now), 1);
    EXPECT_EQ(world.user.size(), 2u);
    EXPECT_TRUE(server_removal_waits());
  }
  ASSERT_TRUE(udp_workers_wait(5000));
  EXPECT_EQ(yarv_pend(u->net.yarv.get()), 0);
  EXPECT_EQ(server_upkeep(now), 1);
  EXPECT_EQ(world.user.size(), 1u);
  EXPECT_FALSE(server_removal_waits());
}

}  // namespace
