// The administration API on the game's TLS port. Its requests are recognised
// already; until the API is served, every one gets the not-found reply.
#include "server.h"

std::string admin_not_found() {
  log_msg(1, "%lu: ssl sending 404", log_tid());
  return "HTTP/1.0 404 Not found\r\n\r\n";
}

std::string admin_request(const uint8_t *, size_t, const tls_conn_t &) { return admin_not_found(); }
