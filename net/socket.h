// The socket layer under the TLS connections of both programs: TCP and UDP,
// IPv4 and IPv6, blocking or not. Results are 0 or a byte count on success
// and the TLS library's network error codes on failure, so the receive and
// send functions serve directly as the transport of a TLS context
// (mbedtls_ssl_set_bio). Connect and bind also report the socket address
// they ended up with, into a buffer whose capacity the caller states.
#pragma once

#include <mbedtls/net_sockets.h>
#include <mbedtls/ssl.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

enum { NET_PROTO_TCP = 0, NET_PROTO_UDP = 1 };
enum { NET_POLL_READ = 1, NET_POLL_WRITE = 2 };

struct net_ctx_t;
void net_free(net_ctx_t *ctx);

// One descriptor, -1 for none, laid out as the TLS library's own socket
// context. It owns its socket: moving hands it over, destruction frees it.
struct net_ctx_t {
  int fd = -1;
  net_ctx_t() = default;
  net_ctx_t(const net_ctx_t &) = delete;
  net_ctx_t &operator=(const net_ctx_t &) = delete;
  net_ctx_t(net_ctx_t &&o) noexcept : fd(o.fd) { o.fd = -1; }
  net_ctx_t &operator=(net_ctx_t &&o) noexcept {
    if (this != &o) {
      net_free(this);
      fd = o.fd;
      o.fd = -1;
    }
    return *this;
  }
  ~net_ctx_t() { net_free(this); }
};
static_assert(std::is_standard_layout_v<net_ctx_t> && sizeof(net_ctx_t) == sizeof(mbedtls_net_context));

// Ignores SIGPIPE for the process, so a write to a closed peer is an error
// code and not the end of the program.
int net_prepare();
void net_init(net_ctx_t *ctx);
// Connects to host and port over NET_PROTO_TCP or NET_PROTO_UDP, trying
// every address the name resolves to in turn. When addr, addrlen and family
// are all given, *addrlen is the capacity of addr on entry; the connected
// address, its length and family are stored (BUFFER_TOO_SMALL and no socket
// when it does not fit).
int net_connect(net_ctx_t *ctx, const char *host, const char *port, int proto, void *addr, size_t *addrlen,
                int *family);
// Binds (and for TCP listens, backlog 10) on host, or the wildcard address
// without one; reports the bound address as net_connect reports the peer.
int net_bind(net_ctx_t *ctx, const char *host, const char *port, int proto, void *addr, size_t *addrlen,
             int *family);
// Accepts one client. A UDP listener hands itself over, connected to the
// first sender, and is replaced by a fresh socket on the same address. With
// ip, stores the client's raw address (4 or 16 bytes) and its length.
int net_accept(net_ctx_t *listener, net_ctx_t *client, void *ip, size_t size, size_t *iplen);
int net_recv(void *ctx, unsigned char *buf, size_t len);
int net_send(void *ctx, const unsigned char *buf, size_t len);
// Shuts the socket down both ways and closes it; nothing when there is none.
void net_free(net_ctx_t *ctx);

int net_would_block(const net_ctx_t *ctx);
int net_set_block(net_ctx_t *ctx);
int net_set_nonblock(net_ctx_t *ctx);
// Waits up to timeout ms ((uint32_t)-1: for ever) for the NET_POLL_ events
// asked; returns those that are ready.
int net_poll(net_ctx_t *ctx, uint32_t rw, uint32_t timeout);
void net_usleep(unsigned long usec);
// net_recv after waiting up to timeout ms (0: for ever); SSL_TIMEOUT when
// nothing came.
int net_recv_timeout(void *ctx, unsigned char *buf, size_t len, uint32_t timeout);
// Closes without shutting down.
void net_close(net_ctx_t *ctx);
