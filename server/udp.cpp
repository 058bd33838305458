// UDP play: a user is found by the address and port its hello bound, its
// datagrams go unscrambled into its queue, and messages to it leave through
// that queue (net_xmit scrambles them).
#include "udp.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>
#include <span>
#include <vector>

#include "platform.h"
#include "proto.h"
#include "reader.h"
#include "scramble.h"
#include "server.h"
#include "state.h"
#include "world.h"
#include "yarv.h"

namespace {

user_port_t source_of(const sockaddr_storage &src) {
  user_port_t s;
  if (src.ss_family == AF_INET) {
    const auto *a = reinterpret_cast<const sockaddr_in *>(&src);
    s.family = AF_INET;
    memcpy(s.addr, &a->sin_addr, 4);
    s.port = a->sin_port;
  } else if (src.ss_family == AF_INET6) {
    const auto *a = reinterpret_cast<const sockaddr_in6 *>(&src);
    s.family = AF_INET6;
    memcpy(s.addr, &a->sin6_addr, 16);
    s.port = a->sin6_port;
  }
  return s;
}

// A worker pops a user's payloads some time after the queue has taken and
// acknowledged them: a data frame 16 or more sequences past the next payload
// to pop would overwrite one still waiting in its slot. Such a frame is
// dropped unacknowledged, and the sender sends it again.
bool overruns(const yarv_t &q, const uint8_t *frame, int length) {
  rd_t r(frame, (size_t)length);
  uint16_t seq = r.u16be(), ack = r.u16be();
  if (!r.ok || length <= YARV_HDR || (seq | ack) & 0x8000) return false;
  unsigned ahead = (unsigned)((seq & 0x7FFF) - q.next_pop) & 0x7FFF;
  return ahead >= YARV_QUEUE && ahead <= 0x3FFF;
}

// The checks of udp_send; the user, or none. Caller holds state_lock.
user_t *bound_user(int u, int length) {
  if (u < 0 || (size_t)u >= world.user.size() || !world.user[(size_t)u] || length < 0 || length > YARV_PAYLOAD ||
      server_udp <= 0)
    return nullptr;
  user_t *usr = world.user[(size_t)u];
  return usr->net.family && usr->net.port && usr->net.yarv ? usr : nullptr;
}

}  // namespace

int udp_send(int u, int type, const void *body, int length) {
  if (length > 0 && !body) return -1;
  std::lock_guard<std::recursive_mutex> g(state_lock);
  user_t *usr = bound_user(u, length);
  if (!usr) return -1;
  std::vector<uint8_t> msg = net_message(type, {static_cast<const uint8_t *>(body), (size_t)length});
  if (msg.empty()) return -2;  // does not fit a frame
  log_msg(2, "%lu: udp_send player %d packet %d len %d", log_tid(), u, type, length + 2);
  return yarv_send(usr->net.yarv.get(), msg.data(), (int)msg.size(), usr);
}

int udp_relay(int u, const uint8_t *msg, int length) {
  if (!msg || length < 2) return -1;
  std::lock_guard<std::recursive_mutex> g(state_lock);
  user_t *usr = bound_user(u, length - 2);
  if (!usr) return -1;
  log_msg(2, "%lu: udp_send player %d packet %d len %d", log_tid(), u, msg[0] & 31, length);
  return yarv_send(usr->net.yarv.get(), msg, length, usr);
}

int udp_relay_to(user_t &r, const uint8_t *msg, int length) {
  if (!msg || length < 2 || length > YARV_PAYLOAD || server_udp <= 0 || !r.net.family || !r.net.port || !r.net.yarv)
    return -1;
  log_msg(2, "%lu: udp_send player %d packet %d len %d", log_tid(), r.net.index, msg[0] & 31, length);
  return yarv_send(r.net.yarv.get(), msg, length, &r);
}

void udp_relay_prefetch(const user_t &r, int step) {
  switch (step) {
    case 0:
      // What playing and the send read of the record.
      __builtin_prefetch(&r.logout);
      __builtin_prefetch(&r.banned);
      __builtin_prefetch(&r.net.yarv);
      __builtin_prefetch(r.net.key);
      break;
    case 1:
      yarv_prefetch(r.net.yarv.get());
      break;
    default:
      yarv_prefetch_slot(r.net.yarv.get());
      break;
  }
}

void udp_take(const sockaddr_storage &src, uint8_t *dgram, int length, udp_pass_t &pass) {
  if (!dgram || length <= 0) return;
  user_port_t s = source_of(src);
  if (!s.family) return;
  std::lock_guard<std::recursive_mutex> g(state_lock);
  if (server_denied(s.family, s.addr)) return;
  if (main_verbose >= 3) {
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(s.family, s.addr, text, sizeof text);
    log_msg(3, "%lu: udp message from [%s]:%u, len %u", log_tid(), text, ntohs(s.port), (unsigned)length);
  }
  uint8_t token[NET_TOKEN_SIZE];
  if (udp_hello_parse(std::span<const uint8_t>(dgram, (size_t)length), token)) {
    user_t *u = user_with_token(s, token);
    if (!u) return;
    if (u->net.port == 0) {
      log_msg(0, "player '%s' logged in.", u->name.c_str());
      // A new session starts from a fresh queue: stale frames of an
      // earlier one must never be delivered or resent.
      user_bind(u->net.index, s.port);
      u->lastseen = u->login = server_now();
      pass.save = true;
    }
    // In the clear, with the batch when one is open.
    socklen_t n = s.family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
    if (server_udp > 0 && !udp_batch_add(src, n, dgram, length))
      (void)sendto(server_udp, dgram, (size_t)length, 0, reinterpret_cast<const sockaddr *>(&src), n);
    return;
  }
  user_t *usr = user_at_port(s);
  if (!usr) {
    // A kicked client keeps sending: say it at most once a second.
    static uint64_t said = 0;
    if (server_now() != said) log_msg(1, "%lu: udp message without active client?", log_tid());
    said = server_now();
    return;
  }
  usr->lastseen = server_now();
  net_scramble(dgram, (size_t)length, usr->net.key);
  int type = length >= YARV_HDR + 2 ? dgram[YARV_HDR] & 31 : -1;
  log_msg(2, "%lu: udp_push player %d packet %d len %d", log_tid(), usr->net.index, type, length - YARV_HDR);
  yarv_t *q = usr->net.yarv.get();
  if (!overruns(*q, dgram, length)) yarv_push(q, dgram, length, usr);
  if (yarv_ready(q) && (pass.ready.empty() || pass.ready.back() != usr)) pass.ready.push_back(usr);
}

void udp_push(const sockaddr_storage &src, uint8_t *dgram, int length) {
  udp_pass_t pass;
  {
    std::lock_guard<std::recursive_mutex> g(state_lock);
    udp_take(src, dgram, length, pass);
    for (user_t *u : pass.ready) user_mark_ready(*u);
  }
  if (pass.save) server_save_ask();
}
