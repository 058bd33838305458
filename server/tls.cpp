// The TLS side of the port: the accept thread, with the deny list and the
// session limits checked before any handshake, and one counted session
// thread per connection, held to its deadlines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "server.h"
#include "state.h"
#include "world.h"

int tls_sessions_max = TLS_SESSIONS_DEFAULT;
int tls_per_address = TLS_PER_ADDRESS_DEFAULT;
int tls_handshake_ms = TLS_HANDSHAKE_DEFAULT;
int tls_idle_ms = TLS_IDLE_DEFAULT;
int tls_timeout_ms = TLS_TIMEOUT_DEFAULT;

namespace {

constexpr size_t REQUEST_MAX = 2047;
// Refusals are logged at most this often per address.
constexpr int64_t REFUSAL_LOG_MS = 1000;
// Addresses whose last refusal line is remembered, before old ones are dropped.
constexpr size_t REFUSALS_KEPT = 4096;

std::thread acceptor;
std::atomic<bool> stopping{false};

int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The IPv4 address inside an IPv4-mapped IPv6 one, or none.
const uint8_t *mapped_v4(uint8_t family, const uint8_t *ip) {
  static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return family == AF_INET6 && memcmp(ip, prefix, 12) == 0 ? ip + 12 : nullptr;
}

// A peer's address as one key: an IPv4 one seen mapped in IPv6 is the same
// host as when it comes as IPv4.
using peer_key = std::array<uint8_t, 17>;

peer_key key_of(const tls_conn_t &c) {
  peer_key k{};
  const uint8_t *v4 = c.family == AF_INET ? c.ip : mapped_v4(c.family, c.ip);
  k[0] = v4 ? AF_INET : c.family;
  memcpy(k.data() + 1, v4 ? v4 : c.ip, v4 ? 4 : 16);
  return k;
}

// Running sessions, per address, and their sockets, so that the stop can
// end them.
std::mutex sessions_lock;
std::condition_variable sessions_done;
std::set<int> session_fds;
std::map<peer_key, int> per_address;
std::map<peer_key, int64_t> refusal_said;
int running = 0;

enum class admit { yes, full, address };

admit enter(int fd, const peer_key &k, bool admin) {
  std::lock_guard<std::mutex> g(sessions_lock);
  if (stopping) return admit::full;
  // One host cannot take the sessions of everyone else; the administrator
  // keeps a reserve of its own past the cap, to reach /deny.
  if (admin ? running >= tls_sessions_max + tls_per_address : running >= tls_sessions_max) return admit::full;
  int &mine = per_address[k];
  if (!admin && mine >= tls_per_address) return admit::address;
  mine++;
  running++;
  session_fds.insert(fd);
  return admit::yes;
}

// A refusal's line, at most once a second per address, so that a flood
// cannot fill the log.
bool refusal_due(const peer_key &k) {
  std::lock_guard<std::mutex> g(sessions_lock);
  int64_t now = now_ms();
  auto it = refusal_said.find(k);
  if (it != refusal_said.end() && now - it->second < REFUSAL_LOG_MS) return false;
  if (refusal_said.size() >= REFUSALS_KEPT)
    std::erase_if(refusal_said, [now](const auto &e) { return now - e.second >= REFUSAL_LOG_MS; });
  refusal_said[k] = now;
  return true;
}

// The socket is forgotten before it is closed, so the stop never shuts
// down a descriptor that has been reused.
void forget(int fd) {
  std::lock_guard<std::mutex> g(sessions_lock);
  session_fds.erase(fd);
}

void leave(const peer_key &k) {
  std::lock_guard<std::mutex> g(sessions_lock);
  auto it = per_address.find(k);
  if (it != per_address.end() && --it->second <= 0) per_address.erase(it);
  running--;
  sessions_done.notify_all();
}

// The transport of one session: reads wait no later than the deadline
// set for what the session waits for (its handshake, its next request).
struct session_io {
  net_ctx_t *ctx;
  int64_t until = 0;
};

int recv_until(void *p, unsigned char *buf, size_t len) {
  session_io *io = static_cast<session_io *>(p);
  int64_t left = std::min<int64_t>(io->until - now_ms(), tls_timeout_ms);
  if (left <= 0) return MBEDTLS_ERR_SSL_TIMEOUT;
  return net_recv_timeout(io->ctx, buf, len, (uint32_t)left);
}

int send_io(void *p, const unsigned char *buf, size_t len) { return net_send(static_cast<session_io *>(p)->ctx, buf, len); }

// Time-outs on every read and write; requests and replies go at once.
void set_options(int fd) {
  timeval tv{tls_timeout_ms / 1000, (tls_timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool again(int r) { return r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE; }

bool write_all(mbedtls_ssl_context *ssl, const uint8_t *p, size_t n) {
  while (n > 0) {
    int r = mbedtls_ssl_write(ssl, p, n);
    if (again(r)) continue;
    if (r <= 0) return false;
    p += r;
    n -= (size_t)r;
  }
  return true;
}

bool write_all(mbedtls_ssl_context *ssl, const std::string &s) {
  return write_all(ssl, (const uint8_t *)s.data(), s.size());
}

// The request loop: hellos, then one other request, its answer, the end.
// The time spent waiting for requests counts against one idle allowance,
// so hellos sent now and then cannot keep a session for ever.
void serve(mbedtls_ssl_context *ssl, const tls_conn_t &conn, session_io &io) {
  uint8_t buf[REQUEST_MAX + 1];
  int64_t idle_left = tls_idle_ms;
  for (;;) {
    memset(buf, 0, sizeof buf);
    int64_t waiting = now_ms();
    io.until = waiting + idle_left;
    int n;
    do n = mbedtls_ssl_read(ssl, buf, REQUEST_MAX);
    while (again(n));
    idle_left -= now_ms() - waiting;
    if (n <= 0) return;
    tls_reply_t rep = tls_saved(tls_request(conn, buf, (size_t)n));
    bool ok = write_all(ssl, rep.head) && write_all(ssl, rep.body);
    if (ok && rep.assets)
      ok = tls_send_assets([ssl](const uint8_t *p, size_t len) { return write_all(ssl, p, len); });
    if (ok && rep.more) continue;
    int r;
    do r = mbedtls_ssl_close_notify(ssl);
    while (again(r));
    return;
  }
}

void tls_session(std::unique_ptr<tls_conn_t> conn) {
  unsigned long tid = log_tid();
  peer_key key = key_of(*conn);
  mbedtls_ssl_context ssl;
  mbedtls_ssl_init(&ssl);
  // The whole handshake has one deadline: a peer that trickles its bytes
  // cannot hold the session by staying under the time-out of each read.
  session_io io{&conn->ctx, now_ms() + tls_handshake_ms};
  int r = mbedtls_ssl_setup(&ssl, tls_config());
  if (r == 0) {
    mbedtls_ssl_set_bio(&ssl, &io, send_io, recv_until, nullptr);
    do r = mbedtls_ssl_handshake(&ssl);
    while (again(r));
  }
  if (r != 0)
    log_msg(1, "%lu: ssl handshake error -0x%04x", tid, (unsigned)-r);
  else
    serve(&ssl, *conn, io);
  log_msg(1, "%lu: tcp connection closed", tid);
  forget(conn->ctx.fd);
  net_free(&conn->ctx);
  mbedtls_ssl_free(&ssl);
  conn.reset();
  leave(key);
}

void tls_accept() {
  while (!stopping) {
    net_ctx_t client;
    uint8_t ip[16] = {};
    size_t iplen = 0;
    int r = net_accept(&server_listener, &client, ip, sizeof ip, &iplen);
    if (stopping) break;
    if (r != 0) {
      log_msg(0, "tcp accept returned %d", r);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // out of descriptors: do not spin
      continue;
    }
    auto conn = std::make_unique<tls_conn_t>();
    conn->family = iplen == 4 ? AF_INET : AF_INET6;
    memcpy(conn->ip, ip, iplen);
    char text[INET6_ADDRSTRLEN];
    if (!inet_ntop(conn->family, conn->ip, text, sizeof text)) {
      log_msg(1, "tcp connection from unknown IP, skipping");
      continue;
    }
    if (server_denied(conn->family, conn->ip)) {
      log_msg(1, "tcp connection from denied IP %s, skipping", text);
      continue;
    }
    int fd = client.fd;
    peer_key key = key_of(*conn);
    admit a = enter(fd, key, admin_peer_ok(conn->ip, conn->family));
    if (a != admit::yes) {
      if (refusal_due(key))
        log_msg(1, a == admit::full ? "tcp connection from %s, too many sessions, skipping"
                                    : "tcp connection from %s, too many sessions from this address, skipping",
                text);
      continue;
    }
    set_options(fd);
    conn->ctx = std::move(client);
    try {
      std::thread t(tls_session, std::move(conn));
      unsigned long id = (unsigned long)t.native_handle();
      t.detach();
      log_msg(2, "%lu: tcp connection from %s", id, text);
    } catch (const std::system_error &) {
      forget(fd);
      leave(key);
      log_msg(0, "unable to start tcp client thread");
    }
  }
}

}  // namespace

bool tls_start() {
  stopping = false;
  try {
    acceptor = std::thread(tls_accept);
  } catch (const std::system_error &) {
    return false;
  }
  return true;
}

bool tls_stop(int wait_ms) {
  stopping = true;
  // Shutting the listener down wakes the blocked accept; nothing is
  // cancelled while it may hold a lock.
  if (acceptor.joinable()) {
    shutdown(server_listener.fd, SHUT_RDWR);
    acceptor.join();
  }
  std::unique_lock<std::mutex> g(sessions_lock);
  for (int fd : session_fds) shutdown(fd, SHUT_RDWR);
  return sessions_done.wait_for(g, std::chrono::milliseconds(wait_ms), [] { return running == 0; });
}

int tls_sessions() {
  std::lock_guard<std::mutex> g(sessions_lock);
  return running;
}

// An entry made while the server was bound to one family still holds when
// it is bound to the other: 10.0.0.7 and ::ffff:10.0.0.7 are one peer.
bool server_denied(uint8_t family, const uint8_t *ip) {
  // Whatever the list holds, the administrator keeps its way in.
  if (admin_peer_ok(ip, family)) return false;
  const uint8_t *v4 = family == AF_INET ? ip : mapped_v4(family, ip);
  std::lock_guard<std::recursive_mutex> g(state_lock);
  for (const state_deny_t &d : world.deny) {
    if (d.family == family && memcmp(d.addr, ip, family == AF_INET ? 4 : 16) == 0) return true;
    const uint8_t *d4 = d.family == AF_INET ? d.addr : mapped_v4(d.family, d.addr);
    if (v4 && d4 && memcmp(v4, d4, 4) == 0) return true;
  }
  return false;
}
