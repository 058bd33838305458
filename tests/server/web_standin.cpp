/*
 * Runs a TLS server inside the test process: start() loads the identity and binds a free port, an
 * accept thread gives each connection a serve() thread, and that thread reads one request, records
 * it and sends what the route returns. The connection threads share one mbedtls configuration but
 * each has its own ssl context, while mutex_ guards the recorded requests and the thread list.
 * stop() must join the accept thread, then the connection threads, before it frees the
 * configuration they use.
 */
#include "web_standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/pk.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <chrono>
#include <csignal>
#include <cstring>

#include "files.h"
#include "identity.h"
#include "socket.h"

// The members point at one another once set up: conf at crt, pk and drbg, and drbg at entropy.
// They must stay at their addresses for as long as a connection uses conf.
struct web_standin_t::tls_t {
  mbedtls_x509_crt crt;
  mbedtls_pk_context pk;
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_ssl_config conf;
  // All contexts are initialised here, so the destructor can free them whichever step of setup()
  // failed.
  tls_t() {
    mbedtls_x509_crt_init(&crt);
    mbedtls_pk_init(&pk);
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_ssl_config_init(&conf);
  }
  ~tls_t() {
    mbedtls_ssl_config_free(&conf);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
    mbedtls_pk_free(&pk);
    mbedtls_x509_crt_free(&crt);
  }
  bool setup() {
    const test_identity_t &id = test_identity();
    std::string c, k;
    if (id.dir.empty() || !files_load(id.cert.c_str(), c) || !files_load(id.key.c_str(), k)) return false;
    static const unsigned char pers[] = {'s', 't', 'a', 'n', 'd'};
    // The chain ends at the first step that fails. The comma expression makes the last call, which
    // returns nothing, count as true.
    return mbedtls_x509_crt_parse_der(&crt, (const unsigned char *)c.data(), c.size()) == 0 &&
           mbedtls_pk_parse_key(&pk, (const unsigned char *)k.data(), k.size(), nullptr, 0) == 0 &&
           mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, pers, sizeof pers) == 0 &&
           mbedtls_ssl_config_defaults(&conf, MBEDTLS_SSL_IS_SERVER, MBEDTLS_SSL_TRANSPORT_STREAM,
                                       MBEDTLS_SSL_PRESET_DEFAULT) == 0 &&
           mbedtls_ssl_conf_own_cert(&conf, &crt, &pk) == 0 &&
           (mbedtls_ssl_conf_rng(&conf, mbedtls_ctr_drbg_random, &drbg), true);
  }
};

namespace {

// The length a request head announces for its body.
size_t content_length(const std::string &head) {
  // The search starts after a '\n', so the name matches only at a line start: "X-Content-Length:
  // 9" is passed over. "Content-Length: 12\r\n" gives 12, as strtoul skips the blank and stops at
  // '\r'.
  for (size_t p = 0; (p = head.find('\n', p)) != std::string::npos;) {
    p++;
    if (strncasecmp(head.c_str() + p, "Content-Length:", 15) == 0) return strtoul(head.c_str() + p + 15, nullptr, 10);
  }
  return 0;
}

// A write may take only part of the data. data and n move only after a positive result, because
// mbedtls wants the same arguments again after WANT_READ or WANT_WRITE.
bool send_all(mbedtls_ssl_context *ssl, const char *data, size_t n) {
  while (n > 0) {
    int r = mbedtls_ssl_write(ssl, (const unsigned char *)data, n);
    if (r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
    if (r <= 0) return false;
    data += r;
    n -= (size_t)r;
  }
  return true;
}

}  // namespace

// headers is empty or ends in "\r\n", since Content-Length follows it directly.
std::string web_reply(const std::string &status, const std::string &headers, const std::string &body) {
  return "HTTP/1.0 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool web_standin_t::start(route_t route, const char *addr) {
  // Without this, writing to a client that has already closed would end the whole test process.
  signal(SIGPIPE, SIG_IGN);
  tls_ = new tls_t;
  if (!tls_->setup()) return false;
  route_ = std::move(route);
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, addr, &a.sin_addr);
  // The port in a is still 0, so bind() picks a free one and getsockname() writes it back into a.
  socklen_t n = sizeof a;
  if (listener_ < 0 || bind(listener_, (sockaddr *)&a, sizeof a) != 0 || listen(listener_, 16) != 0 ||
      getsockname(listener_, (sockaddr *)&a, &n) != 0)
    return false;
  port = ntohs(a.sin_port);
  accept_ = std::thread([this] {
    while (!stopping_) {
      pollfd p{listener_, POLLIN, 0};
      // The 20 ms timeout lets the loop notice stopping_ when no client connects.
      if (poll(&p, 1, 20) <= 0) continue;
      int fd = accept(listener_, nullptr, nullptr);
      if (fd < 0) continue;
      std::lock_guard<std::mutex> g(mutex_);
      conns_.emplace_back([this, fd] { serve(fd); });
    }
  });
  return true;
}

void web_standin_t::stop() {
  stopping_ = true;
  if (accept_.joinable()) accept_.join();
  std::vector<std::thread> conns;
  {
    std::lock_guard<std::mutex> g(mutex_);
    // The threads are swapped out and joined without the lock, because serve() takes mutex_ to
    // record its request and would otherwise never finish. No thread can be added by now, as the
    // accept thread has ended.
    conns.swap(conns_);
  }
  for (std::thread &t : conns) t.join();
  if (listener_ >= 0) close(listener_);
  listener_ = -1;
  delete tls_;
  tls_ = nullptr;
}

std::vector<std::string> web_standin_t::requests() {
  std::lock_guard<std::mutex> g(mutex_);
  return requests_;
}

void web_standin_t::serve(int fd) {
  net_ctx_t sock;
  sock.fd = fd;
  timeval tv{5, 0};  // a client that went away never holds the test up
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  mbedtls_ssl_context ssl;
  mbedtls_ssl_init(&ssl);
  mbedtls_ssl_setup(&ssl, &tls_->conf);
  mbedtls_ssl_set_bio(&ssl, &sock, net_send, net_recv, nullptr);
  std::string req;
  int r;
  while ((r = mbedtls_ssl_handshake(&ssl)) == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE) {
  }
  size_t head = std::string::npos;
  // r stays 0 while reading succeeds. A head of 60 bytes announcing 12 ends the loop at 72 bytes;
  // a close or error before that sets r to -1, and the request is neither recorded nor answered.
  while (r == 0) {
    if (head == std::string::npos && (head = req.find("\r\n\r\n")) != std::string::npos) head += 4;
    if (head != std::string::npos && req.size() >= head + content_length(req.substr(0, head))) break;
    unsigned char buf[4096];
    int n = mbedtls_ssl_read(&ssl, buf, sizeof buf);
    if (n == MBEDTLS_ERR_SSL_WANT_READ || n == MBEDTLS_ERR_SSL_WANT_WRITE) continue;
    if (n <= 0) r = -1;
    else req.append((const char *)buf, (size_t)n);
  }
  if (r == 0) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      requests_.push_back(req);
    }
    reply_t rep = route_(req);
    // The delay is slept in 5 ms steps so that stop() does not have to wait for all of it.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(rep.delay_ms);
    while (!stopping_ && std::chrono::steady_clock::now() < until) usleep(5000);
    bool ok = send_all(&ssl, rep.bytes.data(), rep.bytes.size());
    // The last chunk is cut to fit: a flood of 20000 goes out as 16384 and 3616 bytes.
    std::string chunk(16384, 'x');
    for (size_t sent = 0; ok && sent < rep.flood; sent += chunk.size())
      ok = send_all(&ssl, chunk.data(), std::min(chunk.size(), rep.flood - sent));
    if (ok) mbedtls_ssl_close_notify(&ssl);
  }
  mbedtls_ssl_free(&ssl);
}
