// A test client of the server's TLS port on the project's codec and mbedTLS:
// it verifies the server against the test CA (TLS 1.2 at least) and speaks
// hello, download, registration and log-in. Every read has a time-out, so a
// test never hangs on a server that stays silent.
#pragma once

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto.h"
#include "socket.h"

using bytes_t = std::vector<uint8_t>;

// A loopback TCP connection to port, from source address from when given;
// -1 on failure.
int tcp_connect(int port, const char *from = nullptr, int timeout_ms = 10000);

struct tls_client {
  net_ctx_t net;
  mbedtls_ssl_context ssl;
  mbedtls_ssl_config conf;
  mbedtls_x509_crt ca;
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  int handshake = -1;  // 0 once done, else its error

  tls_client();
  ~tls_client();
  tls_client(const tls_client &) = delete;
  tls_client &operator=(const tls_client &) = delete;

  // Connects and completes the handshake; false (with handshake set) when
  // either fails. max_minor below 3 offers only versions older than TLS 1.2.
  bool connect(int port, const char *from = nullptr, int max_minor = MBEDTLS_SSL_MINOR_VERSION_3);
  bool send(const void *data, size_t n);
  bool send(const bytes_t &b) { return send(b.data(), b.size()); }
  // One TLS read: its byte count, 0 at the peer's close, or an error code.
  int read_some(uint8_t *buf, size_t cap);
  // Exactly n bytes, false when the connection ends or fails first.
  bool read_exact(uint8_t *buf, size_t n);
  // Everything until the server closes.
  bytes_t read_all();
};

// What a registration or log-in got back.
struct login_result {
  int refused = -1;  // the reason of a NET_REFUSED, -1 for a session
  net_session_t session;
  bytes_t blob;
  bool ok() const { return refused < 0 && !blob.empty(); }
};

// The password hash a player sends, for the game id.
void test_hash(const char *password, const char *game_id, uint8_t *hash);
// A message as the player builds it.
net_login_t login_msg(int type, const std::string &name, const char *password, const char *game_id,
                      std::vector<int32_t> opts = {}, std::vector<int32_t> attrs = {});

std::optional<net_hello_reply_t> client_hello(tls_client &c);
login_result client_login(tls_client &c, const net_login_t &m);
// From the source address from when given.
login_result client_login(int port, const net_login_t &m, const char *from = nullptr);

struct download_t {
  bytes_t data;
  uint32_t crc = 0;       // as sent after the data
  bool crc_ok = false;    // equal to the CRC-32 of the data
  int reads = 0;          // TLS records it took, CRC included
};
// Hello, then the game data of the size the hello announced.
std::optional<download_t> client_download(int port, const char *from = nullptr);
