// The translator's HTTPS client: one HTTP/1.0 request per connection, the
// reply read until the service closes, cookies collected, redirects
// followed. Every request verifies the service against a CA file, and its
// connect, handshake and reads are bounded in time; replies in size.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The bound of the connect, the handshake and each read; the whole request,
// redirects included, ends after four times as long.
extern int web_timeout_ms;
constexpr int WEB_TIMEOUT_DEFAULT = 5000;
// A longer reply (head and body) fails the request.
constexpr size_t WEB_REPLY_MAX = 1 << 20;
// Redirects followed at most.
constexpr int WEB_REDIRECTS = 7;

struct web_url_t {
  std::string host;
  int port = 443;
  std::string path;  // after the first '/', without it
};

// Splits an "https://host[:port][/path]" URL (leading blanks skipped): the
// port is capped at 65534, the path ends at a blank or control byte, a byte
// of 0x80 and above, or '#'. False for any other scheme, and for a host
// that is empty or holds anything but letters, digits, '.', '-' and '_'.
bool web_parse_url(const char *url, web_url_t &out);

// URL encoding of a text: a blank becomes '+'; / : ? % = & ' " * + #,
// control bytes, 0x7F and bytes of 0x80 and above become "%XX". ('+' and
// '#' too: a service reads a bare '+' as a blank, and '#' ends the query.)
std::string web_encode(std::string_view s);

// Sends method to url and gives back the body of a 200 reply: true, else
// false with body empty. A method that begins with 'P' carries param as its
// body, any other appends it as the query (control bytes left out). headers
// (whole lines) and *cookies go only to url's own host and port; Set-Cookie
// values that host sends are added to *cookies. A failed exchange, and a
// reply that is neither 200 nor a redirect, count towards the translator's
// failures (translate_failed).
bool web_request(const char *url, const char *method, const char *param, const char *headers, std::string *cookies,
                 std::string &body, const char *cafile);
