// The socket layer over loopback only (127.0.0.1 and ::1), every wait
// bounded.
#include "socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

// Receives an address from net_bind or net_connect. len goes in as the room available and comes
// back as the length used, so a fresh bound_t is needed for each call.
struct bound_t {
  sockaddr_storage addr{};
  size_t len = sizeof addr;
  int family = 0;
  std::string port() const {
    const sockaddr *sa = (const sockaddr *)&addr;
    // The family decides which structure the storage holds. The port is in network byte order,
    // hence ntohs.
    uint16_t p = sa->sa_family == AF_INET ? ((const sockaddr_in *)sa)->sin_port : ((const sockaddr_in6 *)sa)->sin6_port;
    return std::to_string(ntohs(p));
  }
};

// Binds to ::1 with port 0 as a probe. Creating the socket is not enough, since that can succeed
// on a machine where the loopback address is not configured.
bool ipv6_loopback() {
  int fd = socket(AF_INET6, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_in6 a{};
  a.sin6_family = AF_INET6;
  a.sin6_addr = in6addr_loopback;
  bool ok = bind(fd, (sockaddr *)&a, sizeof a) == 0;
  close(fd);
  return ok;
}

// Reads until n bytes came or a 2 s wait passes.
std::string recv_n(net_ctx_t &c, size_t n) {
  std::string got;
  unsigned char buf[256];
  while (got.size() < n) {
    // Asks for no more than is still missing, so later bytes stay in the socket for the next call.
    int r = net_recv_timeout(&c, buf, std::min(sizeof buf, n - got.size()), 2000);
    // Time-out, error and a closed peer all end the loop alike. The caller gets a short string and
    // its comparison fails.
    if (r <= 0) break;
    got.append((const char *)buf, (size_t)r);
  }
  return got;
}

struct Loopback : ::testing::TestWithParam<const char *> {
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running at all.
    if (std::string(GetParam()) == "::1" && !ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback";
  }
  int family() const { return std::string(GetParam()) == "::1" ? AF_INET6 : AF_INET; }
};

TEST_P(Loopback, TcpReportsAddressesAndCarriesData) {
  net_ctx_t listener, client, served;
  bound_t b;
  // Port "0" lets the system choose a free one, so tests running side by side do not collide.
  // Clients must take the number from b.port().
  ASSERT_EQ(net_bind(&listener, GetParam(), "0", NET_PROTO_TCP, &b.addr, &b.len, &b.family), 0);
  EXPECT_EQ(b.family, family());
  EXPECT_EQ(b.len, family() == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6));
  EXPECT_NE(b.port(), "0");  // the real port, from the bound socket

  bound_t peer;
  // This returns before anyone accepts, because the kernel completes the connection in the listen
  // queue. That is why one thread can play both sides.
  ASSERT_EQ(net_connect(&client, GetParam(), b.port().c_str(), NET_PROTO_TCP, &peer.addr, &peer.len, &peer.family), 0);
  EXPECT_EQ(peer.family, family());
  EXPECT_EQ(peer.len, b.len);
  EXPECT_EQ(memcmp(&peer.addr, &b.addr, b.len), 0);

  unsigned char ip[16];
  size_t iplen = 0;
  ASSERT_EQ(net_accept(&listener, &served, ip, sizeof ip, &iplen), 0);
  if (family() == AF_INET) {
    ASSERT_EQ(iplen, 4u);
    // The raw address in network order, four bytes without a port. memcmp with a fixed length is
    // needed because the literal has zeros inside.
    EXPECT_EQ(memcmp(ip, "\x7F\x00\x00\x01", 4), 0);
  } else {
    ASSERT_EQ(iplen, 16u);
    EXPECT_EQ(memcmp(ip, &in6addr_loopback, 16), 0);
  }

  EXPECT_EQ(net_send(&client, (const unsigned char *)"hello", 5), 5);
  EXPECT_EQ(recv_n(served, 5), "hello");
  EXPECT_EQ(net_send(&served, (const unsigned char *)"back", 4), 4);
  EXPECT_EQ(recv_n(client, 4), "back");

  net_free(&client);
  net_free(&client);  // closes once
  EXPECT_EQ(client.fd, -1);
  unsigned char c;
  // 0 means an orderly close, as opposed to the negative error codes.
  EXPECT_EQ(net_recv_timeout(&served, &c, 1, 2000), 0);  // peer closed
}

TEST_P(Loopback, UdpAcceptHandsOverAndRebinds) {
  net_ctx_t listener, sender, served, second;
  bound_t b;
  ASSERT_EQ(net_bind(&listener, GetParam(), "0", NET_PROTO_UDP, &b.addr, &b.len, &b.family), 0);
  ASSERT_EQ(net_connect(&sender, GetParam(), b.port().c_str(), NET_PROTO_UDP, nullptr, nullptr, nullptr), 0);
  // UDP has no connection to accept; the first datagram is what makes the sender known, so it must
  // be sent before net_accept.
  ASSERT_EQ(net_send(&sender, (const unsigned char *)"hi", 2), 2);
  ASSERT_EQ(net_poll(&listener, NET_POLL_READ, 2000), NET_POLL_READ);
  // Kept because net_accept gives this very socket to served and opens another one for the
  // listener.
  int old = listener.fd;
  unsigned char ip[16];
  size_t iplen = 0;
  ASSERT_EQ(net_accept(&listener, &served, ip, sizeof ip, &iplen), 0);
  EXPECT_EQ(served.fd, old);
  EXPECT_EQ(iplen, family() == AF_INET ? 4u : 16u);
  // Accepting must not consume the datagram: the first message is still there to be read.
  EXPECT_EQ(recv_n(served, 2), "hi");
  // The fresh listener sits on the same address and takes new senders.
  ASSERT_GE(listener.fd, 0);
  sockaddr_storage now{};
  socklen_t n = sizeof now;
  getsockname(listener.fd, (sockaddr *)&now, &n);
  EXPECT_EQ(memcmp(&now, &b.addr, b.len), 0);
  ASSERT_EQ(net_connect(&second, GetParam(), b.port().c_str(), NET_PROTO_UDP, nullptr, nullptr, nullptr), 0);
  net_send(&second, (const unsigned char *)"yo", 2);
  // The second sender's datagram has to reach the new listener and not served, though both sockets
  // share the local port.
  EXPECT_EQ(recv_n(listener, 2), "yo");
}

INSTANTIATE_TEST_SUITE_P(Socket, Loopback, ::testing::Values("127.0.0.1", "::1"));

TEST(Socket, AddressBuffersAreBounded) {
  net_ctx_t c;
  sockaddr_storage addr;
  // Less than a sockaddr_in needs. The bind itself could succeed, so the socket has to be closed
  // again on this error.
  size_t len = 8;
  int family = 0;
  EXPECT_EQ(net_bind(&c, "127.0.0.1", "0", NET_PROTO_TCP, &addr, &len, &family), MBEDTLS_ERR_NET_BUFFER_TOO_SMALL);
  EXPECT_EQ(c.fd, -1);  // nothing left open
  // The IPv4 part above has already run by now; only the rest needs ::1.
  if (!ipv6_loopback()) GTEST_SKIP() << "no IPv6 loopback";
  net_ctx_t listener, client, served;
  bound_t b;
  ASSERT_EQ(net_bind(&listener, "::1", "0", NET_PROTO_TCP, &b.addr, &b.len, &b.family), 0);
  ASSERT_EQ(net_connect(&client, "::1", b.port().c_str(), NET_PROTO_TCP, nullptr, nullptr, nullptr), 0);
  // Room for an IPv4 address only, while the peer's IPv6 address takes 16 bytes.
  unsigned char ip[4];
  size_t iplen = 0;
  EXPECT_EQ(net_accept(&listener, &served, ip, sizeof ip, &iplen), MBEDTLS_ERR_NET_BUFFER_TOO_SMALL);
  EXPECT_EQ(served.fd, -1);
}

// A write to a peer that reset the connection is an error code, not the
// end of the process by SIGPIPE.
TEST(Socket, WriteAfterResetIsConnReset) {
  net_ctx_t listener, client, served;
  bound_t b;
  ASSERT_EQ(net_bind(&listener, "127.0.0.1", "0", NET_PROTO_TCP, &b.addr, &b.len, &b.family), 0);
  ASSERT_EQ(net_connect(&client, "127.0.0.1", b.port().c_str(), NET_PROTO_TCP, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(net_accept(&listener, &served, nullptr, 0, nullptr), 0);
  // Linger switched on with zero seconds makes close send a reset instead of an orderly end.
  linger l{1, 0};
  setsockopt(served.fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);
  net_close(&served);  // reset
  int r = 0;
  // The first writes may still succeed, since the reset takes a moment to arrive. Up to 200 tries
  // with 1 ms between them bound the wait to roughly 0.2 s.
  for (int i = 0; i < 200 && r >= 0; i++) {
    r = net_send(&client, (const unsigned char *)"x", 1);
    if (r >= 0) net_usleep(1000);
  }
  EXPECT_EQ(r, MBEDTLS_ERR_NET_CONN_RESET);
}

TEST(Socket, NonBlockingPollAndTimeouts) {
  net_ctx_t listener, client, served;
  bound_t b;
  ASSERT_EQ(net_bind(&listener, "127.0.0.1", "0", NET_PROTO_TCP, &b.addr, &b.len, &b.family), 0);
  ASSERT_EQ(net_set_nonblock(&listener), 0);
  // Nobody has connected yet, so a non-blocking listener reports that it would have to wait.
  EXPECT_EQ(net_accept(&listener, &served, nullptr, 0, nullptr), MBEDTLS_ERR_SSL_WANT_READ);
  ASSERT_EQ(net_connect(&client, "127.0.0.1", b.port().c_str(), NET_PROTO_TCP, nullptr, nullptr, nullptr), 0);
  // The listener is still non-blocking; without this wait the accept could run too early and fail
  // as above.
  ASSERT_EQ(net_poll(&listener, NET_POLL_READ, 2000), NET_POLL_READ);
  ASSERT_EQ(net_accept(&listener, &served, nullptr, 0, nullptr), 0);

  unsigned char buf[8];
  EXPECT_EQ(net_recv_timeout(&served, buf, sizeof buf, 20), MBEDTLS_ERR_SSL_TIMEOUT);
  ASSERT_EQ(net_set_nonblock(&served), 0);
  EXPECT_EQ(net_recv(&served, buf, sizeof buf), MBEDTLS_ERR_SSL_WANT_READ);
  // Asked for both with no waiting time: nothing has arrived but there is room to send, so only
  // the write flag comes back.
  EXPECT_EQ(net_poll(&served, NET_POLL_READ | NET_POLL_WRITE, 0), NET_POLL_WRITE);
  net_send(&client, (const unsigned char *)"z", 1);
  EXPECT_EQ(net_poll(&served, NET_POLL_READ, 2000), NET_POLL_READ);
  ASSERT_EQ(net_set_block(&served), 0);
  // The poll above saw the byte arrive, so this blocking read returns at once.
  EXPECT_EQ(net_recv(&served, buf, sizeof buf), 1);
  // A flag other than read and write is refused rather than ignored.
  EXPECT_EQ(net_poll(&served, 4, 0), MBEDTLS_ERR_NET_BAD_INPUT_DATA);

  // A context that was never opened. Each call must report this instead of passing a bad
  // descriptor on to the system.
  net_ctx_t none;
  EXPECT_EQ(net_recv(&none, buf, 1), MBEDTLS_ERR_NET_INVALID_CONTEXT);
  EXPECT_EQ(net_send(&none, buf, 1), MBEDTLS_ERR_NET_INVALID_CONTEXT);
  EXPECT_EQ(net_poll(&none, NET_POLL_READ, 0), MBEDTLS_ERR_NET_INVALID_CONTEXT);
  EXPECT_EQ(net_recv_timeout(&none, buf, 1, 1), MBEDTLS_ERR_NET_INVALID_CONTEXT);
}

TEST(Socket, ConnectFailures) {
  int port;
  {
    // Bound only to learn a port number that was free a moment ago; the destructor closes it at
    // the end of the block.
    net_ctx_t gone;
    bound_t b;
    ASSERT_EQ(net_bind(&gone, "127.0.0.1", "0", NET_PROTO_TCP, &b.addr, &b.len, &b.family), 0);
    port = std::stoi(b.port());
  }  // closed: nothing listens there now
  net_ctx_t c;
  EXPECT_EQ(net_connect(&c, "127.0.0.1", std::to_string(port).c_str(), NET_PROTO_TCP, nullptr, nullptr, nullptr),
            MBEDTLS_ERR_NET_CONNECT_FAILED);
  EXPECT_EQ(c.fd, -1);
  // The host is fine here, but a service name that cannot be resolved gives the same code as an
  // unknown host.
  EXPECT_EQ(net_connect(&c, "127.0.0.1", "no-such-port", NET_PROTO_TCP, nullptr, nullptr, nullptr),
            MBEDTLS_ERR_NET_UNKNOWN_HOST);
  EXPECT_EQ(net_connect(&c, "127.0.0.1", nullptr, NET_PROTO_TCP, nullptr, nullptr, nullptr),
            MBEDTLS_ERR_NET_UNKNOWN_HOST);
}

// "localhost" may name ::1 before 127.0.0.1; a listener on IPv4 alone is
// still reached, and the address reported is the IPv4 one.
TEST(Socket, ConnectWalksAddressesInTurn) {
  net_ctx_t listener, client;
  bound_t b, peer;
  ASSERT_EQ(net_bind(&listener, "127.0.0.1", "0", NET_PROTO_TCP, &b.addr, &b.len, &b.family), 0);
  // Where ::1 comes first, that attempt fails because nothing listens there, and the next address
  // must be tried. peer must then describe the address that worked, not the first one.
  ASSERT_EQ(net_connect(&client, "localhost", b.port().c_str(), NET_PROTO_TCP, &peer.addr, &peer.len, &peer.family),
            0);
  EXPECT_EQ(peer.family, AF_INET);
}

TEST(Socket, ContextOwnsItsSocket) {
  net_ctx_t a;
  bound_t b;
  ASSERT_EQ(net_bind(&a, "127.0.0.1", "0", NET_PROTO_UDP, &b.addr, &b.len, &b.family), 0);
  // Kept apart from the context, because moving sets a.fd to -1 and the number is needed for the
  // check at the end.
  int fd = a.fd;
  net_ctx_t moved(std::move(a));
  EXPECT_EQ(a.fd, -1);
  EXPECT_EQ(moved.fd, fd);
  {
    net_ctx_t gone(std::move(moved));
  }
  // fcntl fails on a closed descriptor. This holds only as long as nothing opens a new one in
  // between, since the system reuses the lowest free number.
  EXPECT_LT(fcntl(fd, F_GETFD), 0);  // closed by the destructor
}

}  // namespace
