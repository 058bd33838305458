// The two sockets of the server's port: the TCP listener for TLS and the
// UDP socket for play, bound to the same address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cstring>

#include "server.h"
#include "udp.h"

net_ctx_t server_listener;
int server_udp = 0;
char server_bindaddr[46] = "";
int server_port = 0;

namespace {

// The address both sockets are bound to.
sockaddr_storage server_sockaddr{};
socklen_t server_sockaddrlen = 0;

int open_udp(const sockaddr_storage &sa, socklen_t len) {
  int fd = socket(sa.ss_family, SOCK_DGRAM, IPPROTO_UDP);
  if (fd <= 0) return 0;
  int one = 1;
  // Room for bursts of many players between two passes of the loop; the
  // kernel caps it at its own limit.
  int room = 4 << 20;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  int flags = fcntl(fd, F_GETFL);
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 || flags < 0 ||
      fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0 || bind(fd, (const sockaddr *)&sa, len) != 0) {
    close(fd);
    return 0;
  }
  return fd;
}

const void *address_part(const sockaddr_storage &sa) {
  if (sa.ss_family == AF_INET) return &((const sockaddr_in *)&sa)->sin_addr;
  return &((const sockaddr_in6 *)&sa)->sin6_addr;
}

}  // namespace

int server_bind(const char *host, const char *port) {
  server_unbind();
  if (!port || !*port) return 0;
  size_t len = sizeof server_sockaddr;
  int family = 0;
  if (net_bind(&server_listener, host && *host ? host : nullptr, port, NET_PROTO_TCP, &server_sockaddr, &len,
               &family) != 0)
    return 0;
  server_sockaddrlen = (socklen_t)len;
  server_udp = open_udp(server_sockaddr, server_sockaddrlen);
  if (!server_udp || !inet_ntop(server_sockaddr.ss_family, address_part(server_sockaddr), server_bindaddr,
                                sizeof server_bindaddr)) {
    server_unbind();
    return 0;
  }
  server_port = atoi(port);
  return 1;
}

void server_unbind() {
  net_free(&server_listener);
  if (server_udp > 0) close(server_udp);
  server_udp = 0;
}

void server_drain_udp(int wait_ms) {
  if (server_udp <= 0) return;
  pollfd p{server_udp, POLLIN, 0};
  if (poll(&p, 1, wait_ms) <= 0) return;
  // Every waiting datagram, bounded so that a flood cannot starve the loop.
  uint8_t buf[1536];
  // The acknowledgements and resends of the whole pass leave together, sent
  // by the sender threads.
  udp_batch_t batch(true);
  for (int i = 0; i < 256; i++) {
    sockaddr_storage from{};
    socklen_t n = sizeof from;
    ssize_t len = recvfrom(server_udp, buf, sizeof buf, 0, (sockaddr *)&from, &n);
    if (len < 0) return;
    udp_push(from, buf, (int)len);
  }
}
