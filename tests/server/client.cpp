/*
 * Acts as the client side of the server tests: it opens a loopback TCP connection, runs TLS over
 * it and speaks the hello, login and asset exchanges. A tls_client must connect before it sends or
 * reads, and the protocol functions build on its send, read_some and read_exact. Failures come
 * back as false, an empty optional or a partly filled result, so a test can assert on them.
 */
#include "client.h"

#include <arpa/inet.h>
#include <mbedtls/sha256.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>

#include "files.h"
#include "identity.h"
#include "reader.h"

// Returns a connected descriptor that the caller owns, or -1 with nothing left open. A timeout of
// 2500 ms becomes 2 s plus 500000 us.
int tcp_connect(int port, const char *from, int timeout_ms) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port is still 0 at this bind, so the system picks a free source port; the same struct is
  // then refilled with the destination.
  if (from) {
    inet_pton(AF_INET, from, &a.sin_addr);
    if (bind(fd, (sockaddr *)&a, sizeof a) != 0) {
      close(fd);
      return -1;
    }
  }
  a.sin_port = htons((uint16_t)port);
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  if (::connect(fd, (sockaddr *)&a, sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Every context is initialised here so that the destructor can free them even if connect never ran
// or stopped halfway.
tls_client::tls_client() {
  mbedtls_ssl_init(&ssl);
  mbedtls_ssl_config_init(&conf);
  mbedtls_x509_crt_init(&ca);
  mbedtls_entropy_init(&entropy);
  mbedtls_ctr_drbg_init(&drbg);
}

tls_client::~tls_client() {
  mbedtls_ssl_free(&ssl);
  mbedtls_ssl_config_free(&conf);
  mbedtls_x509_crt_free(&ca);
  mbedtls_ctr_drbg_free(&drbg);
  mbedtls_entropy_free(&entropy);
}

// A false return with handshake unchanged means the failure came before TLS started; otherwise
// handshake holds the mbedtls result.
bool tls_client::connect(int port, const char *from, int max_minor) {
  std::string der;
  if (!files_load(test_identity().ca_crt.c_str(), der) ||
      mbedtls_x509_crt_parse_der(&ca, (const unsigned char *)der.data(), der.size()) != 0 ||
      mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, nullptr, 0) != 0 ||
      mbedtls_ssl_config_defaults(&conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                  MBEDTLS_SSL_PRESET_DEFAULT) != 0)
    return false;
  mbedtls_ssl_conf_authmode(&conf, MBEDTLS_SSL_VERIFY_REQUIRED);
  mbedtls_ssl_conf_ca_chain(&conf, &ca, nullptr);
  mbedtls_ssl_conf_rng(&conf, mbedtls_ctr_drbg_random, &drbg);
  // Capping below TLS 1.2 also lowers the minimum to TLS 1.0, since the range would otherwise be
  // empty. This must follow the defaults call, which sets its own range.
  mbedtls_ssl_conf_min_version(&conf, MBEDTLS_SSL_MAJOR_VERSION_3,
                               max_minor < MBEDTLS_SSL_MINOR_VERSION_3 ? MBEDTLS_SSL_MINOR_VERSION_1
                                                                      : MBEDTLS_SSL_MINOR_VERSION_3);
  mbedtls_ssl_conf_max_version(&conf, MBEDTLS_SSL_MAJOR_VERSION_3, max_minor);
  // The host name set here is what the server certificate must match, as verification is required.
  if (mbedtls_ssl_setup(&ssl, &conf) != 0 || mbedtls_ssl_set_hostname(&ssl, "127.0.0.1") != 0) return false;
  net.fd = tcp_connect(port, from);
  if (net.fd < 0) return false;
  mbedtls_ssl_set_bio(&ssl, &net, net_send, net_recv, nullptr);
  int r;
  do r = mbedtls_ssl_handshake(&ssl);
  while (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE);
  handshake = r;
  return r == 0;
}

// One write may accept only part of the data, so the loop advances by what was taken. After a WANT
// result mbedtls needs the same arguments again, which the continue keeps.
bool tls_client::send(const void *data, size_t n) {
  const uint8_t *p = static_cast<const uint8_t *>(data);
  while (n > 0) {
    int r = mbedtls_ssl_write(&ssl, p, n);
    if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
    if (r <= 0) return false;
    p += r;
    n -= (size_t)r;
  }
  return true;
}

int tls_client::read_some(uint8_t *buf, size_t cap) {
  int r;
  do r = mbedtls_ssl_read(&ssl, buf, cap);
  while (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE);
  // A clean TLS close reads as 0, like end of stream; other errors stay negative.
  return r == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY ? 0 : r;
}

bool tls_client::read_exact(uint8_t *buf, size_t n) {
  while (n > 0) {
    int r = read_some(buf, n);
    if (r <= 0) return false;
    buf += r;
    n -= (size_t)r;
  }
  return true;
}

// Stops at a close or an error alike and returns what arrived before it.
bytes_t tls_client::read_all() {
  bytes_t out;
  uint8_t buf[16384];
  for (int r; (r = read_some(buf, sizeof buf)) > 0;) out.insert(out.end(), buf, buf + r);
  return out;
}

// Computes SHA-256 over salt, SHA-256 of the password, and the game id in 16 bytes. An id of "abc"
// gives 3 bytes and 13 zeros; a longer one is cut at 16. The hash buffer needs 32 bytes.
void test_hash(const char *password, const char *game_id, uint8_t *hash) {
  static const char salt[] = "Quiet Harbor Lantern Maple Ribbon!";
  uint8_t h[32], id[16] = {};
  memcpy(id, game_id, strnlen(game_id, 16));
  mbedtls_sha256_ret((const unsigned char *)password, strlen(password), h, 0);
  mbedtls_sha256_context c;
  mbedtls_sha256_init(&c);
  mbedtls_sha256_starts_ret(&c, 0);
  // The minus 1 keeps the string's terminating zero out of the digest.
  mbedtls_sha256_update_ret(&c, (const unsigned char *)salt, sizeof salt - 1);
  mbedtls_sha256_update_ret(&c, h, sizeof h);
  mbedtls_sha256_update_ret(&c, id, sizeof id);
  mbedtls_sha256_finish_ret(&c, hash);
  mbedtls_sha256_free(&c);
}

net_login_t login_msg(int type, const std::string &name, const char *password, const char *game_id,
                      std::vector<int32_t> opts, std::vector<int32_t> attrs) {
  net_login_t m;
  m.type = type;
  m.name = name;
  // A null password skips hashing and leaves the hash as net_login_t initialises it.
  if (password) test_hash(password, game_id, m.hash);
  m.opts = std::move(opts);
  m.attrs = std::move(attrs);
  return m;
}

std::optional<net_hello_reply_t> client_hello(tls_client &c) {
  net_hello_t h = net_hello();
  net_hello_reply_t reply;
  if (!c.send(h.data(), h.size()) || !c.read_exact(reply.data(), reply.size())) return std::nullopt;
  return reply;
}

login_result client_login(tls_client &c, const net_login_t &m) {
  login_result out;
  bytes_t msg = net_login_build(m);
  if (msg.empty()) return out;
  uint8_t head[270];
  // A refusal is told from the first 4 bytes, so only these are read at first; asking for all 270
  // would fail on a short refusal.
  if (!c.send(msg) || !c.read_exact(head, 4)) return out;
  int reason = net_refused_parse(std::span<const uint8_t>(head, 4));
  if (reason >= 0) {
    out.refused = reason;
    return out;
  }
  if (!c.read_exact(head + 4, sizeof head - 4) || !net_session_parse(head, out.session)) return out;
  out.blob.resize(out.session.size);
  // A truncated blob is dropped whole, while the parsed session stays in the result.
  if (!c.read_exact(out.blob.data(), out.blob.size())) out.blob.clear();
  return out;
}

login_result client_login(int port, const net_login_t &m, const char *from) {
  tls_client c;
  if (!c.connect(port, from)) return {};
  return client_login(c, m);
}

std::optional<download_t> client_download(int port, const char *from) {
  tls_client c;
  if (!c.connect(port, from)) return std::nullopt;
  auto hello = client_hello(c);
  uint64_t size = 0;
  if (!hello || !net_hello_reply_parse(*hello, &size)) return std::nullopt;
  auto req = net_assets();
  if (!c.send(req.data(), req.size())) return std::nullopt;
  download_t d;
  std::vector<uint8_t> buf(20000);
  bytes_t all;
  // The data is followed by a 4-byte checksum. For a size of 40000 the loop runs to 40004 bytes,
  // which full 16384-byte records deliver in 3 reads.
  while (all.size() < size + 4) {
    int r = c.read_some(buf.data(), buf.size());
    if (r <= 0) return std::nullopt;
    d.reads++;
    all.insert(all.end(), buf.begin(), buf.begin() + r);
  }
  // Surplus bytes picked up by the last read fail the download.
  if (all.size() != size + 4) return std::nullopt;
  d.data.assign(all.begin(), all.begin() + (long)size);
  d.crc = (uint32_t)rd_t(all.data() + size, 4).u32();
  // A wrong checksum still returns the data, with crc_ok false, so the caller must test it.
  d.crc_ok = d.crc == (uint32_t)crc32(0, d.data.data(), (uInt)d.data.size());
  return d;
}
