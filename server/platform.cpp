// The server's platform layer for the shared engine core: memory, clock,
// process values and the datagram transmit hook.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdlib>
#include <cstring>

#include "platform.h"
#include "scramble.h"
#include "server.h"
#include "state.h"
#include "udp.h"
#include "yarv.h"

const char *main_progname = "orvs";
int main_verbose = 0;
int main_trace = 0;  // scripts are never traced on the server
uint32_t main_ticks = 0;
bool main_server = true;

namespace {

[[noreturn]] void out_of_memory() {
  log_msg(0, "unable to allocate memory");
  exit(1);
}

}  // namespace

void *main_alloc(size_t size) {
  void *p = calloc(1, size ? size : 1);
  if (!p) out_of_memory();
  return p;
}

void *main_realloc(void *block, size_t size) {
  void *p = realloc(block, size ? size : 1);
  if (!p) out_of_memory();
  return p;
}

void main_clock() { server_clock_read(); }

// The peer of a server queue is the user record it belongs to (records keep
// their addresses); the frame goes scrambled to the user's UDP address.
int net_xmit(void *peer, const void *frame, int length) {
  const user_t *u = static_cast<const user_t *>(peer);
  if (!u || !frame || length <= 0 || length > YARV_MTU || server_udp <= 0 || !u->net.port) return -1;
  uint8_t buf[YARV_MTU];
  memcpy(buf, frame, (size_t)length);
  net_scramble(buf, (size_t)length, u->net.key);
  sockaddr_storage to{};
  socklen_t n = 0;
  if (u->net.family == AF_INET) {
    auto *a = reinterpret_cast<sockaddr_in *>(&to);
    a->sin_family = AF_INET;
    a->sin_port = u->net.port;
    memcpy(&a->sin_addr, u->net.addr, 4);
    n = sizeof *a;
  } else if (u->net.family == AF_INET6) {
    auto *a = reinterpret_cast<sockaddr_in6 *>(&to);
    a->sin6_family = AF_INET6;
    a->sin6_port = u->net.port;
    memcpy(&a->sin6_addr, u->net.addr, 16);
    n = sizeof *a;
  } else {
    return -1;
  }
  if (udp_batch_add(to, n, buf, length)) return length;
  return (int)sendto(server_udp, buf, (size_t)length, 0, reinterpret_cast<sockaddr *>(&to), n);
}
