// The HTTPS client of the translator.
#include "web.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <mbedtls/ctr_drbg.h>
#include <mbedtls/entropy.h>
#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

#include <chrono>
#include <cstring>

#include "socket.h"
#include "translate.h"

// Carries out one HTTPS request and follows its redirects. web_request splits the URL and, for
// each hop, has build_request compose the text and exchange carry it over a fresh connection; it
// then reads status, cookies and Location out of the raw reply. One deadline, four times
// web_timeout_ms, is set before the first hop and shared by them all, and left_ms turns it into
// the bound of the next blocking step. The caller's headers and cookies are attached by comparing
// the hop's host with that of the first URL.
int web_timeout_ms = WEB_TIMEOUT_DEFAULT;

namespace {

using clock_type = std::chrono::steady_clock;

// These bytes reach the resolver, the Host line and the certificate check, so '@', brackets,
// blanks and line ends make the URL fail. The ranges are plain ASCII, whatever the locale.
bool url_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
         c == '_';
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c; }

bool same_host(const web_url_t &a, const web_url_t &b) {
  if (a.port != b.port || a.host.size() != b.host.size()) return false;
  for (size_t i = 0; i < a.host.size(); i++)
    if (lower(a.host[i]) != lower(b.host[i])) return false;
  return true;
}

// A header line of head that begins with name (any case): its value, blanks
// skipped, up to CR or LF; the first such line only.
bool header(std::string_view head, std::string_view name, size_t from, size_t &at, std::string_view &value) {
  // p moves past the line before it is tested, so at is where the next search resumes and a caller
  // can walk repeated headers. On false, at and value stay as they were.
  for (size_t p = from; p < head.size();) {
    size_t eol = head.find('\n', p);
    if (eol == std::string_view::npos) eol = head.size();
    std::string_view line = head.substr(p, eol - p);
    p = eol + 1;
    if (line.size() < name.size()) continue;
    bool match = true;
    for (size_t i = 0; i < name.size() && match; i++) match = lower(line[i]) == lower(name[i]);
    if (!match) continue;
    line.remove_prefix(name.size());
    while (!line.empty() && line[0] == ' ') line.remove_prefix(1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    value = line;
    at = p;
    return true;
  }
  return false;
}

// Milliseconds left until the deadline, at least 1 while any is left.
int left_ms(clock_type::time_point deadline) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
  // With the default 5000, 20000 ms left gives 5000 and 1200 ms left gives 1200. 0 means the time
  // is up, and callers must stop on it: the TLS library takes a read timeout of 0 as no timeout at
  // all.
  return ms <= 0 ? 0 : (int)(ms < web_timeout_ms ? (ms < 1 ? 1 : ms) : web_timeout_ms);
}

// Connects to host and port, each address the name has in turn, each for at
// most timeout ms; the socket is left blocking with sends bounded by the
// same time.
bool connect_to(net_ctx_t &ctx, const web_url_t &u, int timeout) {
  addrinfo hints{}, *list = nullptr;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  if (getaddrinfo(u.host.c_str(), std::to_string(u.port).c_str(), &hints, &list) != 0) return false;
  bool ok = false;
  for (const addrinfo *ai = list; ai && !ok; ai = ai->ai_next) {
    net_ctx_t s;
    s.fd = socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    // Non-blocking for the connect alone, so that the wait is bounded by timeout and not by the
    // kernel's much longer one.
    if (s.fd < 0 || net_set_nonblock(&s) != 0) continue;
    if (connect(s.fd, ai->ai_addr, ai->ai_addrlen) != 0) {
      if (errno != EINPROGRESS || net_poll(&s, NET_POLL_WRITE, (uint32_t)timeout) != NET_POLL_WRITE) continue;
      int err = 0;
      socklen_t n = sizeof err;
      // A socket also turns writable when its connect fails; SO_ERROR tells the two apart.
      if (getsockopt(s.fd, SOL_SOCKET, SO_ERROR, &err, &n) != 0 || err != 0) continue;
    }
    timeval tv{timeout / 1000, (timeout % 1000) * 1000};
    if (net_set_block(&s) != 0 || setsockopt(s.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0) continue;
    // The handshake's flights are several small writes each: not held back
    // waiting for acknowledgements.
    int one = 1;
    setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ctx = std::move(s);
    ok = true;
  }
  freeaddrinfo(list);
  return ok;
}

// What one request needs of the TLS library, created for it and freed after.
struct tls_client_t {
  mbedtls_entropy_context entropy;
  mbedtls_ctr_drbg_context drbg;
  mbedtls_x509_crt ca;
  mbedtls_ssl_config conf;
  mbedtls_ssl_context ssl;
  tls_client_t() {
    mbedtls_entropy_init(&entropy);
    mbedtls_ctr_drbg_init(&drbg);
    mbedtls_x509_crt_init(&ca);
    mbedtls_ssl_config_init(&conf);
    mbedtls_ssl_init(&ssl);
  }
  // Freed in the reverse order of use: ssl points to conf, and conf to ca and drbg. The same
  // pointers are why the struct must not be copied.
  ~tls_client_t() {
    mbedtls_ssl_free(&ssl);
    mbedtls_ssl_config_free(&conf);
    mbedtls_x509_crt_free(&ca);
    mbedtls_ctr_drbg_free(&drbg);
    mbedtls_entropy_free(&entropy);
  }
  tls_client_t(const tls_client_t &) = delete;
  tls_client_t &operator=(const tls_client_t &) = delete;

  bool setup(const char *cafile, const std::string &host, net_ctx_t &sock) {
    static const unsigned char pers[] = {'o', 'r', 'v', 't', 'r'};
    if (mbedtls_ctr_drbg_seed(&drbg, mbedtls_entropy_func, &entropy, pers, sizeof pers) != 0) return false;
    // A positive result counts certificates of the file that could not be parsed, which is
    // tolerated; ca.version stays 0 when not one was loaded, and then there is nothing to verify
    // against.
    if (!cafile || mbedtls_x509_crt_parse_file(&ca, cafile) < 0 || !ca.version) return false;
    if (mbedtls_ssl_config_defaults(&conf, MBEDTLS_SSL_IS_CLIENT, MBEDTLS_SSL_TRANSPORT_STREAM,
                                    MBEDTLS_SSL_PRESET_DEFAULT) != 0)
      return false;
    mbedtls_ssl_conf_min_version(&conf, MBEDTLS_SSL_MAJOR_VERSION_3, MBEDTLS_SSL_MINOR_VERSION_3);
    mbedtls_ssl_conf_authmode(&conf, MBEDTLS_SSL_VERIFY_REQUIRED);
    mbedtls_ssl_conf_ca_chain(&conf, &ca, nullptr);
    mbedtls_ssl_conf_rng(&conf, mbedtls_ctr_drbg_random, &drbg);
    // The host name is both sent to the service and matched against its certificate, so it has to
    // be set before the handshake.
    if (mbedtls_ssl_setup(&ssl, &conf) != 0 || mbedtls_ssl_set_hostname(&ssl, host.c_str()) != 0) return false;
    // Keeps a pointer to sock, which must outlive this object. With the receive-with-timeout
    // callback in place, reads are bounded by conf's read timeout, which exchange renews before
    // the handshake and the reads.
    mbedtls_ssl_set_bio(&ssl, &sock, net_send, nullptr, net_recv_timeout);
    return true;
  }
};

bool again(int r) { return r == MBEDTLS_ERR_SSL_WANT_READ || r == MBEDTLS_ERR_SSL_WANT_WRITE; }

// Handshake, request, and the reply up to the service's close. An absent
// reply is a failure.
bool exchange(const web_url_t &u, const char *cafile, const std::string &request, std::string &reply,
              clock_type::time_point deadline) {
  net_ctx_t sock;
  if (!connect_to(sock, u, left_ms(deadline))) return false;
  // Declared after sock, so it is destroyed first, while the socket it points to still exists.
  tls_client_t tls;
  if (!tls.setup(cafile, u.host, sock)) return false;
  int r = 0;
  for (int tries = 0; tries < 100; tries++) {
    int ms = left_ms(deadline);
    if (!ms) return false;
    mbedtls_ssl_conf_read_timeout(&tls.conf, (uint32_t)ms);
    r = mbedtls_ssl_handshake(&tls.ssl);
    if (!again(r)) break;
  }
  if (r != 0) return false;
  // A write may take part of the request; done advances by what was taken. After a retry code it
  // is unchanged, as the library wants the same arguments again.
  for (size_t done = 0; done < request.size();) {
    if (!left_ms(deadline)) return false;
    r = mbedtls_ssl_write(&tls.ssl, (const unsigned char *)request.data() + done, request.size() - done);
    if (again(r)) continue;
    if (r <= 0) return false;
    done += (size_t)r;
  }
  unsigned char buf[16384];
  for (;;) {
    int ms = left_ms(deadline);
    if (!ms) return false;
    mbedtls_ssl_conf_read_timeout(&tls.conf, (uint32_t)ms);
    r = mbedtls_ssl_read(&tls.ssl, buf, sizeof buf);
    if (r == 0 || r == MBEDTLS_ERR_SSL_PEER_CLOSE_NOTIFY) break;
    if (again(r)) continue;
    // r < 0 is tested first, since a negative r cast to size_t would wrap. The size is checked
    // before the append, so reply never grows past WEB_REPLY_MAX.
    if (r < 0 || reply.size() + (size_t)r > WEB_REPLY_MAX) return false;
    reply.append((const char *)buf, (size_t)r);
  }
  mbedtls_ssl_close_notify(&tls.ssl);
  return true;
}

bool p_method(const char *method) { return method[0] == 'P'; }

std::string build_request(const web_url_t &u, const char *method, const char *param, const char *headers,
                          const std::string *cookies) {
  std::string q;
  if (param && !p_method(method) && *param) {
    // Path "a?x=1" with param "y=2" gives "/a?x=1&y=2"; path "a" gives "/a?y=2". param is not
    // encoded here: its values must have been through web_encode.
    q = u.path.find('?') != std::string::npos ? "&" : "?";
    // Nothing of the query may end the request line.
    for (const char *p = param; *p; p++)
      if ((unsigned char)*p >= 0x20 && *p != 0x7F) q += *p;
  }
  std::string r = std::string(method) + " /" + u.path + q + " HTTP/1.0\r\nHost: " + u.host +
                  "\r\nUser-Agent: Mozilla/5.0 (Unknown; rv:41.0) Gecko/41.0 Firefox/41.0\r\nAccept: */*\r\n"
                  "Connection: close\r\n";
  if (cookies && !cookies->empty()) r += "Cookie: " + *cookies + "\r\n";
  // Copied as it is: each line in headers must end in CR LF, or it runs into the next one.
  if (headers) r += headers;
  std::string body = param && p_method(method) ? param : "";
  // An HTTP/1.0 body has no other end the service could find.
  if (p_method(method)) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

}  // namespace

bool web_parse_url(const char *url, web_url_t &out) {
  if (!url) return false;
  while (*url == ' ') url++;
  if (strncmp(url, "https://", 8) != 0) return false;
  const char *p = url + 8;
  web_url_t u;
  while (*p && *p != ':' && *p != '/') {
    if (!url_char(*p)) return false;
    u.host += *p++;
  }
  if (u.host.empty()) return false;
  if (*p == ':') {
    long port = 0;
    // Capped before the multiplication, so a long run of digits cannot overflow: "700001" reaches
    // 70000 and then becomes 65534. ":" without digits, like ":0", leaves 0 and is refused.
    for (p++; *p >= '0' && *p <= '9'; p++) port = port >= 65534 ? 65534 : port * 10 + (*p - '0');
    u.port = (int)(port > 65534 ? 65534 : port);
    if (u.port == 0) return false;
  }
  p = strchr(p, '/');
  if (p)
    for (p++; (unsigned char)*p > ' ' && (unsigned char)*p < 0x80 && *p != 0x7F && *p != '#'; p++) u.path += *p;
  // out is written on success alone; a refused URL leaves it untouched.
  out = std::move(u);
  return true;
}

std::string web_encode(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size() * 3);
  for (unsigned char c : s) {
    if (c == ' ') {
      // "a&b c" becomes "a%26b+c". The range test comes before strchr because strchr would also
      // find a zero byte, at the end of its list.
      out += '+';
    } else if (c < 0x20 || c >= 0x7F || strchr("/:?%=&'\"*+#", (char)c)) {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += (char)c;
    }
  }
  return out;
}

bool web_request(const char *url, const char *method, const char *param, const char *headers, std::string *cookies,
                 std::string &body, const char *cafile) {
  body.clear();
  web_url_t home;
  if (!method || !*method || !web_parse_url(url, home)) return false;
  auto deadline = clock_type::now() + std::chrono::milliseconds(4LL * web_timeout_ms);
  std::string at = url;
  for (int hop = 0;; hop++) {
    web_url_t u;
    if (!web_parse_url(at.c_str(), u)) return false;
    // The configured secrets are for the configured service alone.
    bool home_host = same_host(u, home);
    std::string reply;
    if (!exchange(u, cafile, build_request(u, method, param, home_host ? headers : nullptr, home_host ? cookies : nullptr),
                  reply, deadline)) {
      translate_failed();
      return false;
    }
    size_t end = reply.find("\r\n\r\n");
    if (end == std::string::npos) {
      translate_failed();
      return false;
    }
    // Ends after the CR LF of the last header line, so a search never runs into the body. head and
    // v are views into reply and last no longer than this hop.
    std::string_view head(reply.data(), end + 2);
    std::string_view v;
    if (cookies && home_host)
      for (size_t from = 0, next = 0; header(head, "Set-Cookie:", from, next, v); from = next) {
        // "a=1; Path=/" adds "a=1". A name sent again is appended, not replaced. Cookies from a
        // redirect already go out with the next hop to the home host.
        v = v.substr(0, v.find(';'));
        if (v.empty()) continue;
        if (!cookies->empty()) *cookies += "; ";
        *cookies += v;
      }
    size_t sp = head.find(' ');
    std::string_view status = sp == std::string_view::npos ? std::string_view() : head.substr(sp);
    // "HTTP/1.1 200 OK" leaves " 200 OK", whatever the version; without a blank status is empty,
    // hence the size test below.
    if (status.substr(0, 4) == " 200") {
      body = reply.substr(end + 4);
      return true;
    }
    if (status.size() < 2 || status[1] != '3') translate_failed();
    size_t next = 0;
    // hop counts from 0, so with WEB_REDIRECTS at 7 the eighth reply is the last one read. A
    // Location that is not a full https URL fails at the top of the loop.
    if (hop == WEB_REDIRECTS || !header(head, "Location:", 0, next, v)) return false;
    at.assign(v);
  }
}
