// The answers to TLS requests: hello, game data, registration and log-in.
// Each is built under the state lock and sent by the session thread after
// the lock is let go.
#include <netinet/in.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <span>

#include "platform.h"
#include "proto.h"
#include "reader.h"
#include "script.h"
#include "server.h"
#include "state.h"
#include "world.h"

// The header has no C++ linkage guard of its own.
extern "C" {
#include <mbedtls/constant_time.h>
}

namespace {

// Resumes of a yielding start script before its frame is dropped.
constexpr int START_RESUMES = 100;
constexpr size_t ASSET_WRITE = 16384;

std::string bytes_of(std::span<const uint8_t> b) { return std::string((const char *)b.data(), b.size()); }

tls_reply_t refused(int reason) {
  tls_reply_t r;
  r.head = bytes_of(net_refused((uint8_t)reason));
  return r;
}

// In time independent of where they differ.
bool same_hash(const uint8_t *a, const uint8_t *b) { return mbedtls_ct_memcmp(a, b, NET_HASH_SIZE) == 0; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

// The game's start script, run for the new user's character. A run that
// yields is resumed while it may go on at once; one that would wait (a
// delay, or too many resumes) is dropped, so no frame is left on the stack.
void run_start_script(user_t *u) {
  for (int s = 0; s < 16; s++) {
    world_timer_t &t = world.timer[s];
    if (t.interval != 0 || t.script.empty()) continue;
    int depth = script_depth;
    int32_t ctx = script_context(s, 0, SCRIPT_CTX_TIMER);
    auto run = [&] { return script_run(ctx, t.script.data(), (int32_t)t.script.size(), t.file, &u->ent, nullptr); };
    int32_t r = run();
    for (int n = 0; r == SCRIPT_YIELD && n < START_RESUMES && script_depth == depth + 1; n++) {
      const script_ctx_t &f = script_frames[depth];
      if (f.wait || ticks_before(ticks_now(), f.wake)) break;
      r = run();
    }
    if (r == SCRIPT_YIELD) script_drop(depth);
    return;
  }
}

int32_t register_user(const net_login_t &m) {
  std::vector<int32_t> values = server_reg_values(m.opts, m.attrs);
  const int32_t *opts = world.charopt.empty() ? nullptr : m.opts.data();
  const int32_t *vals = world.attr.empty() || values.empty() ? nullptr : values.data();
  int32_t u = user_add(m.name.c_str(), m.hash, opts, vals);
  if (u < 0) return -1;
  run_start_script(world.user[(size_t)u]);
  log_msg(0, "player '%s' registered.", m.name.c_str());
  return u;
}

// The first user who may log in with this name and hash, or -1.
int32_t find_login(const net_login_t &m) {
  for (size_t i = 0; i < world.user.size(); i++) {
    const user_t &u = *world.user[i];
    if (!u.banned && server_has_password(u) && same_hash(u.hash, m.hash) && u.name == m.name) return (int32_t)i;
  }
  return -1;
}

// A session granted under the state lock, its state still to be packed
// once the lock is let go.
struct granted_t {
  user_t *user = nullptr;
  net_session_t session;
  std::vector<uint8_t> chunks;
};

// Takes a granted session back: its state could not be packed.
void ungrant(user_t &u) {
  u.logout = server_now();
  user_ungrant(u);
}

// Grants user i a session: network fields from the connection, fresh key
// and token, and a snapshot of the session state.
bool grant(int32_t i, const tls_conn_t &conn, const char lang[2], granted_t &out) {
  user_t &u = *world.user[(size_t)i];
  uint8_t fresh[NET_KEY_SIZE + NET_TOKEN_SIZE];
  if (tls_random(nullptr, fresh, sizeof fresh) != 0) return false;
  u.lang[0] = lower(lang[0]);
  u.lang[1] = lower(lang[1]);
  // A session over UDP it may still have ends: the next hello binds anew.
  user_unbind(u);
  // Listed by the address, where its hello will look for it.
  user_grant(i, conn.family, conn.ip);
  u.logout = 0;
  // Seen now: the upkeep must not log the user out before its UDP hello.
  u.lastseen = server_now();
  memcpy(u.net.key, fresh, NET_KEY_SIZE);
  memcpy(u.net.token, fresh + NET_KEY_SIZE, NET_TOKEN_SIZE);
  if (!state_serialize_snapshot(STATE_SESSION, i, out.chunks)) {
    ungrant(u);
    return false;
  }
  out.user = &u;
  memcpy(out.session.key, u.net.key, NET_KEY_SIZE);
  memcpy(out.session.token, u.net.token, NET_TOKEN_SIZE);
  return true;
}

// The reply of a granted session, packed without the state lock: a log-in
// carries every ground override, and compressing them must not stop play.
tls_reply_t seal(granted_t &g, tls_reply_t out) {
  std::vector<uint8_t> blob;
  if (!state_serialize_pack(g.chunks, blob)) {
    // A logged-in record keeps its address: it is never removed.
    std::lock_guard<std::recursive_mutex> lock(state_lock);
    ungrant(*g.user);
    tls_reply_t r = refused(0);
    r.registered = out.registered;
    return r;
  }
  g.session.size = (uint32_t)blob.size();
  out.head = bytes_of(net_session(g.session));
  out.body = bytes_of(blob);
  return out;
}

// The snapshot of a granted session is left in granted for seal.
tls_reply_t login(const tls_conn_t &conn, std::span<const uint8_t> msg, int type, granted_t &granted) {
  unsigned long tid = log_tid();
  std::lock_guard<std::recursive_mutex> g(state_lock);
  net_login_t m;
  if (!net_login_parse(msg, (int)world.charopt.size(), world.numslots, m)) {
    log_msg(1, "%lu: ssl malformed %s request", tid, type == NET_REGISTER ? "registration" : "login");
    return refused(0);
  }
  log_msg(1, type == NET_REGISTER ? "%lu: ssl registration attempt '%s'" : "%lu: ssl login attempt '%s'", tid,
          m.name.c_str());
  int online = server_upkeep(0);
  tls_reply_t out;
  int32_t u = -1;
  if (type == NET_REGISTER) {
    u = out.registered = register_user(m);
    if (u < 0) return refused(0);
  } else {
    u = find_login(m);
  }
  // A full server says so whatever the credentials.
  int reason = online >= server_opts.maxplayers ? 1 : 0;
  if (reason || u < 0 || !grant(u, conn, m.lang, granted)) {
    tls_reply_t r = refused(reason);
    r.registered = out.registered;
    return r;
  }
  return out;
}

}  // namespace

tls_reply_t tls_request(const tls_conn_t &conn, const uint8_t *req, size_t len) {
  unsigned long tid = log_tid();
  std::span<const uint8_t> msg(req, len);
  // A request line is text even when its first bytes happen to read as a
  // word of the right length.
  int type = len >= 4 && memcmp(req, "GET ", 4) == 0 ? -1 : net_tls_type(msg);
  tls_reply_t out;
  switch (type) {
    case -1:
      out.head = admin_request(req, len, conn);
      break;
    case NET_HELLO:
      if (!net_hello_check(msg)) {
        out.head = admin_not_found();
        break;
      }
      log_msg(2, "%lu: ssl hello", tid);
      out.head = bytes_of(net_hello_reply(std::span<const uint8_t, 64>((const uint8_t *)&world.header, 64),
                                          world.datasize));
      out.more = true;
      break;
    case NET_ASSETS:
      log_msg(1, "%lu: ssl assets request, sending %lu bytes", tid, (unsigned long)world.datasize);
      out.assets = true;
      break;
    case NET_REGISTER:
    case NET_LOGIN: {
      granted_t granted;
      out = login(conn, msg, type, granted);
      if (granted.user) out = seal(granted, out);
      break;
    }
    default:
      log_msg(1, "%lu: ssl unknown packet %02x", tid, (unsigned)type);
      break;
  }
  return out;
}

tls_reply_t tls_saved(tls_reply_t rep) {
  if (rep.registered < 0 || server_opts.save.empty() || server_save() == 1) return rep;
  // The account stays in memory for a later save; the session granted
  // with it ends unused, as for a player who never sends its UDP hello.
  log_msg(0, "%lu: the new account could not be saved, registration refused", log_tid());
  return refused(0);
}

bool tls_send_assets(const std::function<bool(const uint8_t *, size_t)> &send) {
  std::vector<uint8_t> buf(ASSET_WRITE);
  uLong crc = crc32(0, nullptr, 0);
  // Positioned reads: each download keeps its own offset.
  uint64_t at = 64, left = world.datasize;
  while (left > 0) {
    size_t n = (size_t)std::min<uint64_t>(left, ASSET_WRITE);
    if (world_pread(0, at, buf.data(), n) != (int64_t)n) {
      log_msg(0, "%lu: short read of the game data at %lu", log_tid(), (unsigned long)at);
      return false;
    }
    crc = crc32(crc, buf.data(), (uInt)n);
    if (!send(buf.data(), n)) return false;
    at += n;
    left -= n;
  }
  uint8_t tail[4];
  wr_le(tail, crc, 4);
  return send(tail, 4);
}
