// The TLS side of the port: the accept thread, with the deny list checked
// before any handshake, and one counted session thread per connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "server.h"
#include "state.h"
#include "world.h"

int tls_sessions_max = TLS_SESSIONS_DEFAULT;
int tls_timeout_ms = TLS_TIMEOUT_DEFAULT;

namespace {

constexpr size_t REQUEST_MAX = 2047;

std::thread acceptor;
std::atomic<bool> stopping{false};

// Running sessions and their sockets, so that the stop can end them.
std::mutex sessions_lock;
std::condition_variable sessions_done;
std::set<int> session_fds;
int running = 0;

bool enter(int fd) {
  std::lock_guard<std::mutex> g(sessions_lock);
  if (stopping || running >= tls_sessions_max) return false;
  running++;
  session_fds.insert(fd);
  return true;
}

// The socket is forgotten before it is closed, so the stop never shuts
// down a descriptor that has been reused.
void forget(int fd) {
  std::lock_guard<std::mutex> g(sessions_lock);
  session_fds.erase(fd);
}

void leave() {
  std::lock_guard<std::mutex> g(sessions_lock);
  running--;
  sessions_done.notify_all();
}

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
void serve(mbedtls_ssl_context *ssl, const tls_conn_t &conn) {
  uint8_t buf[REQUEST_MAX + 1];
  for (;;) {
    memset(buf, 0, sizeof buf);
    int n;
    do n = mbedtls_ssl_read(ssl, buf, REQUEST_MAX);
    while (again(n));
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
  mbedtls_ssl_context ssl;
  mbedtls_ssl_init(&ssl);
  int r = mbedtls_ssl_setup(&ssl, tls_config());
  if (r == 0) {
    mbedtls_ssl_set_bio(&ssl, &conn->ctx, net_send, net_recv, nullptr);
    do r = mbedtls_ssl_handshake(&ssl);
    while (again(r));
  }
  if (r != 0)
    log_msg(1, "%lu: ssl handshake error -0x%04x", tid, (unsigned)-r);
  else
    serve(&ssl, *conn);
  log_msg(1, "%lu: tcp connection closed", tid);
  forget(conn->ctx.fd);
  net_free(&conn->ctx);
  mbedtls_ssl_free(&ssl);
  conn.reset();
  leave();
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
    if (!enter(fd)) {
      log_msg(1, "tcp connection from %s, too many sessions, skipping", text);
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
      leave();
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

namespace {

// The IPv4 address inside an IPv4-mapped IPv6 one, or none.
const uint8_t *mapped_v4(uint8_t family, const uint8_t *ip) {
  static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return family == AF_INET6 && memcmp(ip, prefix, 12) == 0 ? ip + 12 : nullptr;
}

}  // namespace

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
