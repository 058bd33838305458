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

// The UDP sockets of the port: server_udp first, one per receiving thread.
constexpr int UDP_SOCKETS = 4;
int udp_socks[UDP_SOCKETS] = {};
int udp_count = 0;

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
  // Several sockets share the port, each with its receiving thread; the
  // kernel lets only the same user's sockets join them.
  if (setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 || flags < 0 ||
      setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one) != 0 ||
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
  udp_socks[0] = server_udp;
  udp_count = server_udp ? 1 : 0;
  // More sockets only while the kernel gives them; one is enough to play.
  while (server_udp && udp_count < UDP_SOCKETS && (udp_socks[udp_count] = open_udp(server_sockaddr, server_sockaddrlen)))
    udp_count++;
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
  for (int k = 0; k < udp_count; k++)
    if (udp_socks[k] > 0) close(udp_socks[k]);
  if (udp_count == 0 && server_udp > 0) close(server_udp);
  udp_count = 0;
  server_udp = 0;
}

int server_udp_socket(int k) { return k >= 0 && k < udp_count ? udp_socks[k] : 0; }
int server_udp_sockets() { return udp_count; }

void server_drain_udp(int wait_ms) {
  for (int k = 0; k < udp_count; k++) udp_receive(udp_socks[k], k == 0 ? wait_ms : 0);
}
