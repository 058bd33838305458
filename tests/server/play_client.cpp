/*
 * Plays the part of a game client: it logs in over TLS, then exchanges messages with the server
 * over UDP. Outgoing messages enter the queue q, whose frames come back through test_xmit_hook to
 * xmit(), which scrambles and sends them. Incoming datagrams take the reverse path through
 * on_datagram() and end up in got, or in a callback. join() must succeed first, as it provides the
 * socket and the session key. Nothing runs in the background: receiving and timed resends happen
 * only while a caller is in take_within(), pump() or next(), or, for receiving alone, in take().
 */
#include "play_client.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "platform.h"
#include "reader.h"
#include "scramble.h"
#include "test_platform.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Never negative, since poll() would take a negative time-out as waiting forever. Part of a
// millisecond counts as 0.
int ms_left(clock_type::time_point end) {
  auto d = std::chrono::duration_cast<std::chrono::milliseconds>(end - clock_type::now()).count();
  return d > 0 ? (int)d : 0;
}

// Queues of every client leave through their own client.
void install_hook() {
  // One hook serves all clients: peer is the this pointer that each client passes to the queue
  // functions. A frame without a peer is reported as sent.
  if (test_xmit_hook) return;
  test_xmit_hook = [](void *peer, const uint8_t *frame, int length) {
    return peer ? static_cast<play_client *>(peer)->xmit(frame, length) : length;
  };
}

// The queue's clock, for its resends after a time-out.
void set_clock() {
  // Set at the first call, so the ticks of all clients count from the same moment.
  static const auto start = clock_type::now();
  // Atomic: clients on several threads keep the one clock.
  ticks_set((uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(clock_type::now() - start).count());
}

}  // namespace

play_client::play_client() { install_hook(); }

play_client::~play_client() {
  if (fd >= 0) close(fd);
}

bool play_client::join(int port, const std::string &name, const play_opts &o, int wait_ms) {
  net_login_t m = login_msg(o.reg ? NET_REGISTER : NET_LOGIN, name, o.password, o.game_id, o.reg ? o.opts : std::vector<int32_t>{},
                            o.reg ? o.attrs : std::vector<int32_t>{});
  memcpy(m.lang, o.lang, 2);
  {
    // The block closes the TLS connection before the UDP part starts; only the login result
    // outlives it.
    tls_client c;
    if (!c.connect(port, o.from)) return false;
    login = client_login(c, m);
  }
  if (!login.ok()) return false;
  fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The UDP socket uses the same source address as the TLS log-in.
  inet_pton(AF_INET, o.from, &a.sin_addr);
  if (fd < 0 || bind(fd, (sockaddr *)&a, sizeof a) != 0) return false;
  server.sin_family = AF_INET;
  server.sin_port = htons((uint16_t)port);
  inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
  udp_hello_t h = udp_hello(std::span<const uint8_t, 8>(login.session.token, 8));
  auto end = clock_type::now() + std::chrono::milliseconds(wait_ms);
  while (ms_left(end) > 0) {
    // Datagrams can get lost, so the hello is sent again after each wait of at most 200 ms. The
    // server confirms by returning the same bytes; anything else is dropped and the loop goes on.
    if (sendto(fd, h.data(), h.size(), 0, (sockaddr *)&server, sizeof server) != (ssize_t)h.size()) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, std::min(200, ms_left(end))) <= 0) continue;
    uint8_t b[64];
    ssize_t n = recv(fd, b, sizeof b, 0);
    if (n == (ssize_t)h.size() && memcmp(b, h.data(), h.size()) == 0) return true;
  }
  return false;
}

int play_client::xmit(const uint8_t *frame, int length) {
  uint8_t buf[YARV_MTU];
  if (fd < 0 || length <= 0 || length > YARV_MTU) return -1;
  // A muted client claims success, so to the queue the frame looks sent and lost on the way.
  if (mute) return length;
  // Scrambling works in place, and the caller's frame is const, so it is done on a copy.
  memcpy(buf, frame, (size_t)length);
  net_scramble(buf, (size_t)length, login.session.key);
  return (int)sendto(fd, buf, (size_t)length, 0, (sockaddr *)&server, sizeof server);
}

bool play_client::send(int type, const bytes_t &body) { return send_raw(net_message(type, body)); }

bool play_client::send_raw(const bytes_t &msg) {
  // A message held back for the window still counts as sent.
  return !msg.empty() && yarv_send(&q, msg.data(), (int)msg.size(), this) >= 0;
}

// Changes d in place. One datagram can complete no message, or release several that were waiting
// for it, hence the loop. The pointer given to on_msg is valid only during the call.
void play_client::on_datagram(uint8_t *d, int n, const std::function<void(const uint8_t *msg, int length)> &on_msg) {
  datagrams++;
  net_scramble(d, (size_t)n, login.session.key);
  yarv_push(&q, d, n, this);
  uint8_t buf[1536];
  for (int m; (m = yarv_pop(&q, buf, sizeof buf)) > 0;) on_msg(buf, m);
}

void play_client::take() {
  set_clock();
  uint8_t b[1536];
  auto keep = [this](const uint8_t *msg, int length) {
    got.push_back({bytes_t(msg, msg + length), clock_type::now()});
    // got and returned grow together, so one index serves both.
    returned.push_back(false);
  };
  for (ssize_t n; fd >= 0 && (n = recv(fd, b, sizeof b, MSG_DONTWAIT)) > 0;) on_datagram(b, (int)n, keep);
}

// Reads in batches for clients with much traffic, and hands messages only to on_msg: next() and
// all() do not see them.
void play_client::take(const std::function<void(const uint8_t *msg, int length)> &on_msg) {
  constexpr int MAX = 64, ROOM = 1536;
  thread_local std::vector<uint8_t> room((size_t)MAX * ROOM);
  thread_local mmsghdr msgs[MAX];
  thread_local iovec iov[MAX];
  set_clock();
  // A full batch means more may be waiting. With 150 datagrams queued, the calls return 64, 64 and
  // 22, and the short one ends the loop, as an error does.
  for (int got_now = MAX; fd >= 0 && got_now == MAX;) {
    for (int i = 0; i < MAX; i++) {
      // Each datagram has its own 1536 bytes of room: number 3 starts at 4608.
      iov[i] = {room.data() + (size_t)i * ROOM, ROOM};
      msgs[i] = {};
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
    }
    got_now = recvmmsg(fd, msgs, MAX, MSG_DONTWAIT, nullptr);
    for (int i = 0; i < got_now; i++) on_datagram(static_cast<uint8_t *>(iov[i].iov_base), (int)msgs[i].msg_len, on_msg);
  }
}

bool play_client::take_within(int ms) {
  pollfd p{fd, POLLIN, 0};
  if (fd < 0) return false;
  // Waits in short steps: frames the server dropped go again after the
  // queue's time-out even while nothing arrives.
  int r = poll(&p, 1, std::min(ms, (int)YARV_RTO / 2));
  take();
  // At most one resend per YARV_RTO, however often this is called.
  if (ticks_before(last_resend + YARV_RTO, ticks_now())) {
    last_resend = ticks_now();
    // The number before q.out, kept to 15 bits: 5 gives 4, and 0 wraps to 32767.
    yarv_resend(&q, (uint16_t)((q.out - 1) & 0x7FFF), 0xFFFF, this);
  }
  // True means that something arrived, not that a message is complete.
  return r > 0;
}

void play_client::pump(int ms) {
  auto end = clock_type::now() + std::chrono::milliseconds(ms);
  while (ms_left(end) > 0) take_within(ms_left(end));
}

// Searches from the oldest stored message, so with ms = 0 it still finds one that is already
// there. Messages passed over stay available for a later call with another type.
std::optional<play_msg> play_client::next(int type, int ms, int sub) {
  auto end = clock_type::now() + std::chrono::milliseconds(ms);
  for (size_t i = 0;; i++) {
    while (i >= got.size()) {
      if (ms_left(end) == 0) return std::nullopt;
      take_within(ms_left(end));
    }
    if (!returned[i] && got[i].type() == type && (sub == PLAY_ANY || got[i].sub() == sub)) {
      returned[i] = true;
      return got[i];
    }
  }
}

// Includes messages that next() has already returned, and does not mark them.
std::vector<play_msg> play_client::all(int type, int sub) const {
  std::vector<play_msg> out;
  for (const play_msg &m : got)
    if (m.type() == type && (sub == PLAY_ANY || m.sub() == sub)) out.push_back(m);
  return out;
}

void play_client::forget() {
  // Both lists must be emptied together, or next() would read marks that belong to older messages.
  got.clear();
  returned.clear();
}

bytes_t play_move(int32_t map, uint16_t x, uint16_t y, uint8_t dir) {
  // Nine bytes: four for the map, two each for x and y, and dir last.
  bytes_t b(9);
  wr_le(b.data(), (uint32_t)map, 4);
  wr_le(b.data() + 4, x, 2);
  wr_le(b.data() + 6, y, 2);
  b[8] = dir;
  return b;
}

bytes_t play_i32(int32_t v) {
  bytes_t b(4);
  // The cast keeps the bit pattern, so -1 is sent as four bytes of 0xFF.
  wr_le(b.data(), (uint32_t)v, 4);
  return b;
}
