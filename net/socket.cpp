/*
 * Opens, accepts, reads, writes, waits on and closes sockets through a context that owns one
 * descriptor, with -1 meaning none. Connecting and binding resolve the name to a list of
 * addresses, try them in order and keep the first socket that passes every step. Accepting moves a
 * socket into a second context, by a different route for streams and datagrams. Failures are
 * classified from errno, so nothing may disturb it between the failing system call and the code
 * that reads it.
 */
#include "socket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

namespace {

// Owns the resolver's list, so every return path of the caller frees it. The null test covers a
// lookup that failed before filling head.
struct addrinfo_list {
  addrinfo *head = nullptr;
  ~addrinfo_list() {
    if (head) freeaddrinfo(head);
  }
};

// AF_UNSPEC admits both IPv4 and IPv6 results. A null host gives the wildcard address when passive
// is set and loopback otherwise.
int resolve(const char *host, const char *port, int proto, bool passive, addrinfo_list &out) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = proto == NET_PROTO_UDP ? SOCK_DGRAM : SOCK_STREAM;
  hints.ai_protocol = proto == NET_PROTO_UDP ? IPPROTO_UDP : IPPROTO_TCP;
  if (passive) hints.ai_flags = AI_PASSIVE;
  if (!port || getaddrinfo(host, port, &hints, &out.head) != 0 || !out.head) return MBEDTLS_ERR_NET_UNKNOWN_HOST;
  return 0;
}

// Copies an address into the caller's buffer, bounded by its capacity.
int report(const sockaddr *sa, socklen_t len, void *addr, size_t *addrlen, int *family) {
  if (!addr || !addrlen || !family) return 0;
  // Nothing is written on this path, so *addrlen still holds the capacity when the caller tries
  // its next address. A 28-byte IPv6 address fails in a 16-byte buffer, and a following 16-byte
  // IPv4 one can still fit.
  if (len > *addrlen) return MBEDTLS_ERR_NET_BUFFER_TOO_SMALL;
  memcpy(addr, sa, len);
  *addrlen = len;
  *family = sa->sa_family;
  return 0;
}

int connect_one(const addrinfo *ai, void *addr, size_t *addrlen, int *family, int *fd) {
  *fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
  if (*fd < 0) return MBEDTLS_ERR_NET_SOCKET_FAILED;
  // For UDP, connect only fixes the peer and exchanges no packets, so success does not show that
  // anyone is listening.
  int ret = connect(*fd, ai->ai_addr, ai->ai_addrlen) == 0
                ? report(ai->ai_addr, ai->ai_addrlen, addr, addrlen, family)
                : MBEDTLS_ERR_NET_CONNECT_FAILED;
  if (ret) {
    close(*fd);
    *fd = -1;
  }
  return ret;
}

int bind_one(const addrinfo *ai, bool listening, void *addr, size_t *addrlen, int *family, int *fd) {
  *fd = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
  if (*fd < 0) return MBEDTLS_ERR_NET_SOCKET_FAILED;
  int one = 1;
  sockaddr_storage ss{};
  socklen_t n = sizeof ss;
  int ret = 0;
  // Must precede bind. It also lets accept_datagram bind a second socket to this address while the
  // first is still open.
  if (setsockopt(*fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0)
    ret = MBEDTLS_ERR_NET_SOCKET_FAILED;
  else if (bind(*fd, ai->ai_addr, ai->ai_addrlen) != 0)
    ret = MBEDTLS_ERR_NET_BIND_FAILED;
  else if (listening && listen(*fd, 10) != 0)
    ret = MBEDTLS_ERR_NET_LISTEN_FAILED;
  else if (getsockname(*fd, (sockaddr *)&ss, &n) != 0)
    ret = MBEDTLS_ERR_NET_SOCKET_FAILED;
  else
    ret = report((const sockaddr *)&ss, n, addr, addrlen, family);
  if (ret) {
    close(*fd);
    *fd = -1;
  }
  return ret;
}

// A UDP "accept": the listener, connected to the first sender, becomes the
// client, and a fresh socket takes its place on the same local address.
int accept_datagram(net_ctx_t *listener, net_ctx_t *client, sockaddr_storage *from) {
  unsigned char byte;
  socklen_t n = sizeof *from;
  // MSG_PEEK leaves the datagram queued, so the client's first net_recv still gets it whole; one
  // byte is enough to learn the sender.
  if (recvfrom(listener->fd, &byte, 1, MSG_PEEK, (sockaddr *)from, &n) < 0) return -1;
  if (connect(listener->fd, (const sockaddr *)from, n) != 0) return -1;
  sockaddr_storage local{};
  socklen_t ln = sizeof local;
  // Ownership moves before the remaining steps, so the two contexts never hold the same
  // descriptor, which both would close.
  client->fd = listener->fd;
  listener->fd = -1;
  if (getsockname(client->fd, (sockaddr *)&local, &ln) != 0) return -1;
  int fd = socket(local.ss_family, SOCK_DGRAM, IPPROTO_UDP);
  if (fd < 0) return -1;
  int one = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
      bind(fd, (const sockaddr *)&local, ln) != 0) {
    close(fd);
    return -1;
  }
  listener->fd = fd;
  return 0;
}

int map_error(const net_ctx_t *ctx, int fail, int again) {
  // This test leaves errno as it found it, so the comparisons below still see the failed call's
  // value.
  if (net_would_block(ctx)) return again;
  if (errno == EPIPE || errno == ECONNRESET) return MBEDTLS_ERR_NET_CONN_RESET;
  if (errno == EINTR) return again;
  return fail;
}

}  // namespace

int net_prepare() {
  signal(SIGPIPE, SIG_IGN);
  return 0;
}

void net_init(net_ctx_t *ctx) { ctx->fd = -1; }

// The descriptor in ctx is overwritten, not closed, so ctx must be empty on entry. If every
// address fails, the last one's error is returned.
int net_connect(net_ctx_t *ctx, const char *host, const char *port, int proto, void *addr, size_t *addrlen,
                int *family) {
  net_prepare();
  addrinfo_list list;
  int ret = resolve(host, port, proto, false, list);
  if (ret) return ret;
  ret = MBEDTLS_ERR_NET_UNKNOWN_HOST;
  for (const addrinfo *ai = list.head; ai; ai = ai->ai_next) {
    ret = connect_one(ai, addr, addrlen, family, &ctx->fd);
    if (ret == 0) break;
  }
  return ret;
}

int net_bind(net_ctx_t *ctx, const char *host, const char *port, int proto, void *addr, size_t *addrlen,
             int *family) {
  net_prepare();
  addrinfo_list list;
  int ret = resolve(host, port, proto, host == nullptr, list);
  if (ret) return ret;
  ret = MBEDTLS_ERR_NET_UNKNOWN_HOST;
  for (const addrinfo *ai = list.head; ai; ai = ai->ai_next) {
    ret = bind_one(ai, proto == NET_PROTO_TCP, addr, addrlen, family, &ctx->fd);
    if (ret == 0) break;
  }
  return ret;
}

int net_accept(net_ctx_t *listener, net_ctx_t *client, void *ip, size_t size, size_t *iplen) {
  int type = 0;
  socklen_t tl = sizeof type;
  // The socket itself tells which kind it is, since the context does not record the protocol.
  if (getsockopt(listener->fd, SOL_SOCKET, SO_TYPE, &type, &tl) != 0 || (type != SOCK_STREAM && type != SOCK_DGRAM))
    return MBEDTLS_ERR_NET_ACCEPT_FAILED;
  sockaddr_storage from{};
  int ret;
  if (type == SOCK_STREAM) {
    socklen_t n = sizeof from;
    client->fd = accept(listener->fd, (sockaddr *)&from, &n);
    ret = client->fd < 0 ? -1 : 0;
  } else {
    ret = accept_datagram(listener, client, &from);
  }
  if (ret < 0) return net_would_block(listener) ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_NET_ACCEPT_FAILED;
  if (!ip) return 0;
  const void *raw = nullptr;
  size_t n = 0;
  if (from.ss_family == AF_INET) {
    raw = &((const sockaddr_in *)&from)->sin_addr;
    n = 4;
  } else {
    raw = &((const sockaddr_in6 *)&from)->sin6_addr;
    n = 16;
  }
  if (size < n) {
    // The client is already accepted here, so it is closed rather than left with a caller who sees
    // an error.
    net_free(client);
    return MBEDTLS_ERR_NET_BUFFER_TOO_SMALL;
  }
  memcpy(ip, raw, n);
  if (iplen) *iplen = n;
  return 0;
}

// Takes void * to match the TLS library's receive callback. On TCP, 0 means the peer has closed
// its side.
int net_recv(void *ctx, unsigned char *buf, size_t len) {
  net_ctx_t *c = static_cast<net_ctx_t *>(ctx);
  if (c->fd < 0) return MBEDTLS_ERR_NET_INVALID_CONTEXT;
  ssize_t r = read(c->fd, buf, len);
  return r < 0 ? map_error(c, MBEDTLS_ERR_NET_RECV_FAILED, MBEDTLS_ERR_SSL_WANT_READ) : (int)r;
}

int net_send(void *ctx, const unsigned char *buf, size_t len) {
  net_ctx_t *c = static_cast<net_ctx_t *>(ctx);
  if (c->fd < 0) return MBEDTLS_ERR_NET_INVALID_CONTEXT;
  ssize_t r = write(c->fd, buf, len);
  return r < 0 ? map_error(c, MBEDTLS_ERR_NET_SEND_FAILED, MBEDTLS_ERR_SSL_WANT_WRITE) : (int)r;
}

// Storing -1 makes a second call, or the later destructor, do nothing.
void net_free(net_ctx_t *ctx) {
  if (ctx->fd < 0) return;
  shutdown(ctx->fd, SHUT_RDWR);
  close(ctx->fd);
  ctx->fd = -1;
}

int net_would_block(const net_ctx_t *ctx) {
  // fcntl can overwrite errno, so it is saved first and put back for the caller.
  int err = errno;
  int flags = fcntl(ctx->fd, F_GETFL);
  errno = err;
  // On a blocking socket EAGAIN can come from an expired socket timeout, so it does not count as
  // would-block.
  if (flags < 0 || !(flags & O_NONBLOCK)) return 0;
  return err == EAGAIN || err == EWOULDBLOCK;
}

int net_set_block(net_ctx_t *ctx) {
  int flags = fcntl(ctx->fd, F_GETFL);
  // Changes one bit of the flags just read, keeping the others.
  return flags < 0 ? -1 : fcntl(ctx->fd, F_SETFL, flags & ~O_NONBLOCK);
}

int net_set_nonblock(net_ctx_t *ctx) {
  int flags = fcntl(ctx->fd, F_GETFL);
  return flags < 0 ? -1 : fcntl(ctx->fd, F_SETFL, flags | O_NONBLOCK);
}

// poll rather than select: no limit on the descriptor's number.
int net_poll(net_ctx_t *ctx, uint32_t rw, uint32_t timeout) {
  if (ctx->fd < 0) return MBEDTLS_ERR_NET_INVALID_CONTEXT;
  if (rw & ~(uint32_t)(NET_POLL_READ | NET_POLL_WRITE)) return MBEDTLS_ERR_NET_BAD_INPUT_DATA;
  pollfd p{ctx->fd, (short)((rw & NET_POLL_READ ? POLLIN : 0) | (rw & NET_POLL_WRITE ? POLLOUT : 0)), 0};
  // poll takes a signed int: 3000000000 is cut to 2147483647, while (uint32_t)-1 is caught first
  // and becomes an endless wait.
  int wait = timeout == (uint32_t)-1 ? -1 : (int)(timeout > INT32_MAX ? INT32_MAX : timeout);
  int r;
  do r = poll(&p, 1, wait);
  while (r < 0 && errno == EINTR);
  if (r < 0) return MBEDTLS_ERR_NET_POLL_FAILED;
  int ready = 0;
  // A hang-up or error counts as readable, so the caller goes on to read and learns of it there.
  if (p.revents & (POLLIN | POLLHUP | POLLERR)) ready |= rw & NET_POLL_READ;
  if (p.revents & (POLLOUT | POLLERR)) ready |= rw & NET_POLL_WRITE;
  return ready;
}

void net_usleep(unsigned long usec) {
  // nanosleep needs nanoseconds below one billion: 2500000 becomes 2 s and 500000000 ns. A signal
  // ends the sleep early.
  timespec t{(time_t)(usec / 1000000), (long)(usec % 1000000) * 1000};
  nanosleep(&t, nullptr);
}

int net_recv_timeout(void *ctx, unsigned char *buf, size_t len, uint32_t timeout) {
  net_ctx_t *c = static_cast<net_ctx_t *>(ctx);
  if (c->fd < 0) return MBEDTLS_ERR_NET_INVALID_CONTEXT;
  pollfd p{c->fd, POLLIN, 0};
  // Here 0 is the endless wait, unlike net_poll, where 0 returns at once.
  int r = poll(&p, 1, timeout == 0 ? -1 : (int)(timeout > INT32_MAX ? INT32_MAX : timeout));
  if (r == 0) return MBEDTLS_ERR_SSL_TIMEOUT;
  if (r < 0) return errno == EINTR ? MBEDTLS_ERR_SSL_WANT_READ : MBEDTLS_ERR_NET_RECV_FAILED;
  return net_recv(ctx, buf, len);
}

// Unlike net_free, this leaves the connection usable through another descriptor for the same
// socket, such as one inherited across fork.
void net_close(net_ctx_t *ctx) {
  if (ctx->fd < 0) return;
  close(ctx->fd);
  ctx->fd = -1;
}
