// The administration request line, from the administrator's address, on
// the demo game's world with two users.
#include <netinet/in.h>

#include <cstring>

#include "fuzz.h"
#include "proto.h"
#include "server.h"
#include "state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const bool ready = [] {
    if (!fuzz_load(fuzz_game())) return false;
    uint8_t hash[32] = {1};
    user_add("Ann", hash, nullptr, nullptr);
    user_add("Bob B", hash, nullptr, nullptr);
    server_admin[0] = 127;
    server_admin[3] = 1;
    server_adminlen = 4;
    return true;
  }();
  if (!ready || size > NET_TLS_MAX) return 0;
  tls_conn_t conn;
  conn.family = AF_INET;
  memcpy(conn.ip, server_admin, 4);
  admin_request(data, size, conn);
  return 0;
}
