// The administration API on the game's TLS port: HTTP/1.0 GET requests from
// the administrator's address, answered with JSON. The whole request runs
// under state_lock; the reply is only built here and sent by the session.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cstring>

// The header has no C++ linkage guard of its own.
extern "C" {
#include <mbedtls/constant_time.h>
}

#include "proto.h"
#include "script.h"
#include "server.h"
#include "state.h"
#include "world.h"

namespace {

// The header ends in its empty line, so a body can be appended directly. No length is sent, so
// under HTTP/1.0 the body runs until the connection closes.
constexpr const char *ADMIN_OK = "HTTP/1.0 200 OK\r\nContent-Type: application/json\r\n\r\n";
// A longer request target is cut at this many characters, not refused.
constexpr size_t ADMIN_PATH_MAX = 1019;

// ADMIN_NONE stands for a path that matched no route; admin_request answers it with the 404 reply.
enum admin_path_t {
  ADMIN_NONE,
  ADMIN_STATUS,
  ADMIN_ORV,
  ADMIN_SYNC,
  ADMIN_REGOFF,
  ADMIN_REGON,
  ADMIN_USERS,
  ADMIN_DENIED,
  ADMIN_KICK,
  ADMIN_BAN,
  ADMIN_UNBAN,
  ADMIN_DENY,
  ADMIN_ALLOW,
  ADMIN_ALLOWIP,
  ADMIN_GIVE,
  ADMIN_TAKE,
  ADMIN_ADD,
  ADMIN_AUTH,
  ADMIN_PASS,
  ADMIN_SET,
  ADMIN_INV,
  ADMIN_SKILLS,
  ADMIN_QUESTS,
  ADMIN_USER,
};

struct admin_route_t {
  const char *path;
  admin_path_t id;
};

// Paths ending in "=" take parameters and match by that prefix; the others
// match exactly.
constexpr admin_route_t admin_routes[] = {
    {"/status", ADMIN_STATUS},   {"/orv", ADMIN_ORV},         {"/sync", ADMIN_SYNC},         {"/regoff", ADMIN_REGOFF},
    {"/regon", ADMIN_REGON},     {"/users", ADMIN_USERS},       {"/denied", ADMIN_DENIED},
    {"/kick?u=", ADMIN_KICK},    {"/ban?u=", ADMIN_BAN},        {"/unban?u=", ADMIN_UNBAN},
    {"/deny?u=", ADMIN_DENY},    {"/allow?u=", ADMIN_ALLOW},    {"/allowip?u=", ADMIN_ALLOWIP},
    {"/give?u=", ADMIN_GIVE},    {"/take?u=", ADMIN_TAKE},      {"/add?u=", ADMIN_ADD},
    {"/auth?u=", ADMIN_AUTH},    {"/pass?u=", ADMIN_PASS},      {"/set?u=", ADMIN_SET},
    {"/inv?u=", ADMIN_INV},      {"/skills?u=", ADMIN_SKILLS},  {"/quests?u=", ADMIN_QUESTS},
    {"/user?u=", ADMIN_USER},
};

// The route and, for one with parameters, where its first value starts.
admin_path_t admin_route(char *path, char **value) {
  // The order of the table does not matter, since no path can match two entries: "/allowip?u=bob"
  // fails against "/allow?u=" at the 'i', where that prefix has its '?'.
  for (const admin_route_t &r : admin_routes) {
    size_t n = strlen(r.path);
    bool params = r.path[n - 1] == '=';
    if (params ? strncmp(path, r.path, n) == 0 : strcmp(path, r.path) == 0) {
      *value = path + n;
      return r.id;
    }
  }
  // *value is left as the caller set it, so it may be used only after a route has matched.
  return ADMIN_NONE;
}

// The first user named exactly name, or none.
user_t *admin_user(const char *name) {
  // Slots can be null. The test for an empty name makes a request without a name find nobody
  // instead of a nameless record.
  for (user_t *u : world.user)
    if (u && !u->name.empty() && u->name == name) return u;
  return nullptr;
}

// Callers also pass a user pointer as ok, which turns into true when the user was found.
std::string admin_ret(bool ok) { return std::string(ADMIN_OK) + "{\"ret\":" + (ok ? "true" : "false") + "}\r\n"; }

bool admin_addr_zero(const user_t &u) {
  // All sixteen bytes are compared whatever the family, so an address counts as absent only when
  // the whole field is zero.
  static const uint8_t zero[16] = {};
  return memcmp(u.net.addr, zero, 16) == 0;
}

// The entry for the deny list that matches this user's recorded address: 4 bytes for IPv4, 16 for
// any other family.
state_deny_t admin_deny_of(const user_t &u) {
  state_deny_t d;
  d.family = u.net.family;
  memcpy(d.addr, u.net.addr, u.net.family == AF_INET ? 4 : 16);
  return d;
}

// "name=" then a decimal number, clamped to 0..INT32_MAX or -1 when it is
// negative; false when the name is not there.
bool admin_number(const char *at, const char *name, int64_t *out) {
  size_t n = strlen(name);
  if (strncmp(at, name, n) != 0) return false;
  // Parsing stops at the first character that is no digit, so "q=5&o=3" gives 5, and a name with
  // no digits after it gives 0. A number too long for the type saturates in strtoll and is then
  // cut to INT32_MAX.
  long long v = strtoll(at + n, nullptr, 10);
  *out = v < 0 ? -1 : std::min<long long>(v, INT32_MAX);
  return true;
}

// "/give" and "/take": q= directly after the name, o= after the next '&';
// a negative quantity or an object the game does not define is refused.
bool admin_give(char *value, int sign, std::string &reply) {
  // Decoding ends the name in place, so value is just the user name from here on and q is the
  // undecoded rest. For "bob&q=5&o=3" that leaves "bob" and "q=5&o=3".
  const char *q = web_decode(value);
  const char *o = strchr(q, '&');
  int64_t qty = 0, obj = 0;
  // A false return becomes the 404 reply in admin_request, while an unknown user below still gets
  // a JSON answer with ret false. The range test runs before world_object sees the number.
  if (!admin_number(q, "q=", &qty) || !o || !admin_number(o + 1, "o=", &obj) || qty < 0 || obj < 0 ||
      obj >= world.numspr[1] || !world_object(obj))
    return false;
  user_t *u = admin_user(value);
  // The quantity is at most INT32_MAX, so its negative for "/take" also fits in 32 bits.
  reply = admin_ret(u && entity_add_item(&u->ent, (int32_t)(sign * qty), (int32_t)obj));
  return true;
}

const char *admin_bool(bool b) { return b ? "true" : "false"; }

// One list reply: "[" then the entries, each after "\r\n" and separated by
// ",", then "\r\n]\r\n".
struct admin_list_t {
  // admin_user_record clears this bracket to reuse add() for the members of an object, and then
  // reads out itself instead of calling done().
  std::string out = "[";
  bool first = true;
  void add(const std::string &entry) {
    out += first ? "\r\n" : ",\r\n";
    out += entry;
    first = false;
  }
  std::string done() { return out + "\r\n]\r\n"; }
};

std::string admin_status() {
  uint64_t now = server_now();
  int online = server_upkeep(now);
  char buf[160];
  // The uptime is 0 before a start time is set. Taking the smaller of now and the start keeps the
  // unsigned subtraction from wrapping if the clock was set back: now 100 and start 130 give 0.
  // The total is the size of the user table, empty slots included.
  snprintf(buf, sizeof buf, "{\"now\":%lu,\"uptime\":%lu,\"saved\":%lu,\"users\":%u,\"total\":%u,\"reg\":%s}\r\n",
           (unsigned long)now, (unsigned long)(server_started() ? now - std::min(now, server_started()) : 0), (unsigned long)server_saved(),
           (unsigned)online, (unsigned)world.user.size(), admin_bool(!world.regclosed));
  return buf;
}

std::string admin_orv() {
  static const char *kinds[] = {"ortho", "iso", "hexv", "hexh", "3d"};
  const world_hdr_t &h = world.header;
  unsigned kind = h.type & 15;
  // The id fills its 16 bytes without a terminator.
  std::string id((const char *)h.id, strnlen((const char *)h.id, sizeof h.id));
  const world_t &w = world;
  char buf[1024];
  // Three of the fields are exponents: mapsize 8 prints 256, and freq 1 prints 88200.
  snprintf(buf, sizeof buf,
           "{\"gameid\":\"%s\",\"rev\":%u,\"type\":\"%s\",\"tilew\":%u,\"tileh\":%u,\"mapsize\":%llu,"
           "\"atlaswh\":%llu,\"freq\":%llu,\"fps\":%u,\"numact\":%u,\"numlyr\":%u,\"numtrn\":%u,\"maxbc\":%u,"
           "\"deltay\":%d,\"numlang\":%u,\"numtext\":%u,\"numspc\":%u,\"numfont\":%u,\"nummusic\":%u,"
           "\"numsound\":%u,\"nummovie\":%u,\"numchr\":%u,\"numcut\":%u,\"numnpc\":%u,\"numswr\":%u,"
           "\"numdlg\":%u,\"numcft\":%u,\"numqst\":%u,\"nummap\":%u,\"numobj\":%u}\r\n",
           admin_json(id).c_str(), h.rev, kind < 5 ? kinds[kind] : "???", (unsigned)w.tilew, (unsigned)w.tileh,
           // Exponents masked as the loader does, shifted in 64 bits.
           1ULL << (h.mapsize & 31), 1ULL << (h.atlaswh & 31), 44100ULL << (h.freq & 31), h.fps, h.numact,
           h.numlyr, h.numtrn, h.maxbc, (int)h.deltay, (unsigned)w.numlang, (unsigned)w.numtext, (unsigned)w.numspc,
           (unsigned)w.numfont, (unsigned)w.nummusic, (unsigned)w.numsound, (unsigned)w.nummovie,
           (unsigned)w.numchr, (unsigned)w.numcut, (unsigned)w.numnpc, (unsigned)w.numswr, (unsigned)w.numdlg,
           (unsigned)w.numcft, (unsigned)w.numqst, (unsigned)w.nummap, (unsigned)w.numobj);
  return buf;
}

// "/set": "name=value" after the user's '&', undecoded; the n-th attribute
// of kinds 0 to 2 is the entity's n-th value.
bool admin_set(user_t *u, const char *at) {
  const char *eq = strchr(at, '=');
  if (!u || !eq) return false;
  std::string_view name(at, (size_t)(eq - at));
  // n counts only attributes of kinds 0 to 2, because the others take no place in the entity's
  // values. With kinds 0, 3, 1 the third attribute is value 1. The same counting is used in
  // admin_user_record, and the two must stay in step.
  size_t n = 0;
  for (const world_attr_t &a : world.attr) {
    if (a.kind > 2) continue;
    if (a.name && name == a.name) {
      // An entity may hold fewer values than the game has attributes; writing past them is
      // refused.
      if (n >= u->ent.values.size()) return false;
      long long v = strtoll(eq + 1, nullptr, 10);
      u->ent.values[n] = (int32_t)std::clamp<long long>(v, -99999, 99999);
      return true;
    }
    n++;
  }
  return false;
}

std::string admin_items(const user_t *u, bool skills) {
  const std::vector<entity_item_t> *list = u ? (skills ? &u->ent.skills : &u->ent.inv) : nullptr;
  // An unknown user gets the same empty list as one who owns nothing.
  if (!list || list->empty()) return "[]\r\n";
  admin_list_t l;
  for (const entity_item_t &i : *list)
    l.add(std::string(skills ? "{\"level\":" : "{\"qty\":") + std::to_string(i.qty) +
          ",\"obj\":" + std::to_string(i.obj) + "}");
  return l.done();
}

std::string admin_quests(const user_t *u) {
  if (!u || u->ent.quests.empty()) return "[]\r\n";
  admin_list_t l;
  for (const entity_quest_t &q : u->ent.quests) {
    // A quest number outside the game's table is still listed, with an empty name.
    const char *name = q.quest >= 0 && (size_t)q.quest < world.qst.size() ? world.qst[(size_t)q.quest].name : nullptr;
    l.add(std::string("{\"completed\":") + admin_bool(q.state != 0) + ",\"qst\":\"" +
          admin_json(name ? name : "") + "\"}");
  }
  return l.done();
}

std::string admin_user_record(const user_t &u) {
  static const char *dirs[] = {"S", "SW", "W", "NW", "N", "NE", "E", "SE"};
  static const char *moves[] = {"walk", "swim", "fly", "drive"};
  const entity_t &e = u.ent;
  const char *map = e.map >= 0 && (size_t)e.map < world.map.size() ? world.map[(size_t)e.map].name : nullptr;
  // A game with a zero tile size shows whole pixels.
  uint32_t tw = world.tilew > 0 ? (uint32_t)world.tilew : 1, th = world.tileh > 0 ? (uint32_t)world.tileh : 1;
  // The two letters have no terminator, which is why they are passed on as a view of length 2. If
  // either is zero, "en" is shown.
  char lang[2] = {u.lang[0], u.lang[1]};
  if (!lang[0] || !lang[1]) memcpy(lang, "en", 2);
  // A user without a recorded address is never shown as denied.
  bool denied = !admin_addr_zero(u) &&
                std::find(world.deny.begin(), world.deny.end(), admin_deny_of(u)) != world.deny.end();
  std::string mapj = admin_json(map ? map : "???");
  // The map name is the only part of unbounded length and is measured after escaping; the 320
  // bytes cover the fixed text and the numbers at their widest.
  std::vector<char> buf(320 + mapj.size());
  // Positions print as tile, dot, pixel within the tile: 70 pixels with tiles 32 wide give 2.6,
  // which is tile 2 and pixel 6, not a decimal fraction.
  snprintf(buf.data(), buf.size(),
           "{\"ret\":true,\"online\":%s,\"created\":%lu,\"logind\":%lu,\"logoutd\":%lu,\"lang\":\"%s\","
           "\"map\":\"%s\",\"x\":%u.%u,\"y\":%u.%u,\"dir\":\"%s\",\"transport\":\"%s\",\"banned\":%s",
           admin_bool(u.logout == 0), (unsigned long)u.created, (unsigned long)u.login, (unsigned long)u.logout,
           admin_json(std::string_view(lang, 2)).c_str(), mapj.c_str(), (uint32_t)e.x / tw, (uint32_t)e.x % tw,
           (uint32_t)e.y / th, (uint32_t)e.y % th, e.dir < 8 ? dirs[e.dir] : "???",
           e.transport < 4 ? moves[e.transport] : "???", admin_bool(u.banned));
  std::string out = buf.data();
  out += std::string(",\"denied\":") + admin_bool(denied) + ",\"charopts\":{";
  admin_list_t opts;
  opts.out.clear();
  for (size_t i = 0; i < world.charopt.size() && i < u.options.size(); i++) {
    const char *name = world.charopt[i].name;
    // The option is split into its upper 24 bits and its low byte, so 515 prints as 2.3.
    opts.add("\"" + admin_json(name ? name : "") + "\":" + std::to_string((uint32_t)u.options[i] >> 8) + "." +
             std::to_string((uint32_t)u.options[i] & 0xFF));
  }
  out += opts.out + "\r\n},\"attributes\":{";
  admin_list_t attrs;
  attrs.out.clear();
  size_t n = 0;
  for (const world_attr_t &a : world.attr) {
    if (a.kind > 2) continue;
    if (n < e.values.size()) attrs.add("\"" + admin_json(a.name ? a.name : "") + "\":" + std::to_string(e.values[n]));
    n++;
  }
  return out + attrs.out + "\r\n}}\r\n";
}

std::string admin_users() {
  admin_list_t l;
  for (const user_t *u : world.user) {
    if (!u || u->name.empty()) continue;
    l.add("{\"username\":\"" + admin_json(u->name) + "\",\"enabled\":" + admin_bool(!u->banned) +
          ",\"online\":" + admin_bool(u->logout == 0) + "}");
  }
  return l.done();
}

std::string admin_denied() {
  admin_list_t l;
  for (const state_deny_t &d : world.deny) {
    char text[INET6_ADDRSTRLEN];
    // An entry whose family inet_ntop does not know is left out of the list.
    if (!inet_ntop(d.family, d.addr, text, sizeof text)) continue;
    l.add("\"" + admin_json(text) + "\"");
  }
  return l.done();
}

}  // namespace

namespace {

// The length of the well-formed UTF-8 sequence at s[i], 0 when it is not
// one (a stray byte, a cut sequence, an overlong form, a surrogate).
size_t utf8_len(std::string_view s, size_t i) {
  unsigned char c = (unsigned char)s[i];
  size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
  // The length test must come before the read of s[i + 1], which could otherwise lie past the end.
  if (!n || i + n > s.size()) return 0;
  // The second byte usually spans 0x80 to 0xBF. Four lead bytes narrow it: E0 and F0 to shut out
  // overlong forms, ED the surrogates, and F4 anything above U+10FFFF.
  unsigned char lo = 0x80, hi = 0xBF, c1 = (unsigned char)s[i + 1];
  if (c == 0xE0) lo = 0xA0;
  else if (c == 0xED) hi = 0x9F;
  else if (c == 0xF0) lo = 0x90;
  else if (c == 0xF4) hi = 0x8F;
  if (c1 < lo || c1 > hi) return 0;
  for (size_t k = 2; k < n; k++)
    if (((unsigned char)s[i + k] & 0xC0) != 0x80) return 0;
  return n;
}

}  // namespace

// Escapes the inside of a JSON string; the caller writes the quotes around it.
std::string admin_json(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); i++) {
    unsigned char c = (unsigned char)s[i];
    if (c >= 0x80) {
      // JSON is UTF-8: a byte that is not part of a character cannot be
      // carried, and is replaced.
      size_t n = utf8_len(s, i);
      // Just the one byte is consumed, and scanning resumes at the next. The bytes E2 82 41
      // therefore become two replacements and then 'A', so the valid letter survives.
      if (!n) {
        out += "\\ufffd";
        continue;
      }
      out.append(s.substr(i, n));
      // The loop's own i++ steps over the last byte of the sequence.
      i += n - 1;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char hex[7];
          // Six characters and the terminator fill the buffer exactly; c is a single byte, so four
          // hex digits are enough.
          snprintf(hex, sizeof hex, "\\u%04x", c);
          out += hex;
        } else {
          out += (char)c;
        }
    }
  }
  return out;
}

// Decodes one parameter in place, ends it with a zero, and returns the start of the next one, or
// the end of the string. The text can be written over itself because an escape shrinks from three
// characters to one. "a+b%21&q=5" leaves "a b!" and returns "q=5".
char *web_decode(char *s) {
  char *out = s;
  int n = 0;
  for (; n < 256 && *s && *s != '&' && *s != ' ' && *s != '\n'; n++) {
    // The digits are tested in order, so a '%' at the very end stops at the terminator and nothing
    // after it is read. A '%' without two hex digits is copied as it stands.
    if (*s == '%' && isxdigit((unsigned char)s[1]) && isxdigit((unsigned char)s[2])) {
      char hex[3] = {s[1], s[2], 0};
      *out++ = (char)strtoul(hex, nullptr, 16);
      s += 3;
    } else {
      *out++ = *s == '+' ? ' ' : *s;
      s++;
    }
  }
  // The separator has to be looked at before the terminator is written: when nothing was escaped,
  // out and s are the same place and the zero replaces the '&'.
  bool skip = *s == '&' || *s == ' ';
  char *next = skip ? s + 1 : s;
  *out = 0;
  return next;
}

bool admin_peer_ok(const uint8_t *ip, uint8_t family) {
  static const uint8_t mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  int len = family == AF_INET ? 4 : family == AF_INET6 ? 16 : 0;
  // With no administrator address set, or a family other than IPv4 and IPv6, nobody is accepted.
  if (!server_adminlen || !len) return false;
  if (len == server_adminlen) return memcmp(ip, server_admin, len) == 0;
  // An IPv4 peer on an IPv6 socket appears as ten zero bytes, two 0xFF bytes and then its four
  // address bytes. Those last four are compared with an IPv4 administrator address.
  return server_adminlen == 4 && len == 16 && memcmp(ip, mapped, 12) == 0 && memcmp(ip + 12, server_admin, 4) == 0;
}

// The one answer for a wrong method, a wrong peer, an unknown path and malformed parameters, so
// the caller cannot tell them apart.
std::string admin_not_found() {
  log_msg(1, "%lu: ssl sending 404", log_tid());
  return "HTTP/1.0 404 Not found\r\n\r\n";
}

std::string admin_request(const uint8_t *req, size_t len, const tls_conn_t &conn) {
  // The length is tested first, so that memcmp stays inside the request. The peer is checked
  // before any of the path is read or logged.
  if (len < 4 || memcmp(req, "GET ", 4) != 0 || !admin_peer_ok(conn.ip, conn.family)) return admin_not_found();
  std::string path;
  // The request is bytes with a length, so len bounds the loop. The path stays undecoded here,
  // because decoding it before the split would turn an escaped '&' into a separator.
  for (size_t i = 4; i < len && path.size() < ADMIN_PATH_MAX; i++) {
    char c = (char)req[i];
    if (c == ' ' || c == '\r' || c == '\n' || c == 0) break;
    path += c;
  }
  // The query can hold a password: only the part before it is logged.
  log_msg(1, "%lu: ssl admin API '%s'", log_tid(), script_escape(path.substr(0, path.find('?')).c_str()).c_str());
  // value will point into path's own buffer, which web_decode then changes in place; path must not
  // be modified or reallocated while value is in use.
  char *value = nullptr;
  admin_path_t route = admin_route(path.data(), &value);
  // Answered once its save is on disk, which the state must not wait for.
  if (route == ADMIN_SYNC) return admin_ret(server_save() == 1);
  // Held until the reply is built, since the lookups return pointers into the shared state. The
  // mutex is recursive, so a function called below may lock it again on this thread.
  std::lock_guard<std::recursive_mutex> g(state_lock);
  switch (route) {
    case ADMIN_STATUS:
      return ADMIN_OK + admin_status();
    case ADMIN_ORV:
      return ADMIN_OK + admin_orv();
    case ADMIN_USERS:
      // Runs before the list is built, so the online flags are read after the upkeep.
      server_upkeep(0);
      return ADMIN_OK + admin_users();
    case ADMIN_DENIED:
      return ADMIN_OK + admin_denied();
    case ADMIN_REGOFF:
    case ADMIN_REGON:
      world.regclosed = route == ADMIN_REGOFF;
      return std::string(ADMIN_OK) + "{}\r\n";
    case ADMIN_KICK:
    case ADMIN_BAN:
    case ADMIN_UNBAN: {
      web_decode(value);
      user_t *u = admin_user(value);
      // Kick and ban both end the session, and ban and unban both set the flag; a kicked user may
      // therefore log in again.
      if (u && route != ADMIN_UNBAN) server_log_out(*u, server_now());
      if (u && route != ADMIN_KICK) u->banned = route == ADMIN_BAN;
      return admin_ret(u);
    }
    case ADMIN_DENY: {
      web_decode(value);
      user_t *u = admin_user(value);
      // Denying the administrator's own address would lock it out for good.
      if (!u || admin_addr_zero(*u) || admin_peer_ok(u->net.addr, u->net.family)) return admin_ret(false);
      state_deny_t d = admin_deny_of(*u);
      // An address already on the list is not added twice, so a single "/allow" lifts it; the
      // answer is true either way.
      if (std::find(world.deny.begin(), world.deny.end(), d) == world.deny.end()) world.deny.push_back(d);
      return admin_ret(true);
    }
    case ADMIN_ALLOW: {
      web_decode(value);
      user_t *u = admin_user(value);
      if (!u) return admin_ret(false);
      // The search uses the address now in the user's record. An entry made from a different
      // address stays, and "/allowip" can remove it by its text.
      auto it = std::find(world.deny.begin(), world.deny.end(), admin_deny_of(*u));
      if (it == world.deny.end()) return admin_ret(false);
      world.deny.erase(it);
      return admin_ret(true);
    }
    case ADMIN_ALLOWIP: {
      web_decode(value);
      for (auto it = world.deny.begin(); it != world.deny.end(); ++it) {
        char text[INET6_ADDRSTRLEN];
        // The comparison is on text, so the address must be spelled as inet_ntop writes it, which
        // is the form "/denied" shows.
        if (inet_ntop(it->family, it->addr, text, sizeof text) && strcmp(text, value) == 0) {
          // Erasing invalidates the iterator, so the loop has to be left at once.
          world.deny.erase(it);
          return admin_ret(true);
        }
      }
      return admin_ret(false);
    }
    case ADMIN_GIVE:
    case ADMIN_TAKE: {
      std::string reply;
      if (admin_give(value, route == ADMIN_GIVE ? 1 : -1, reply)) return reply;
      break;
    }
    case ADMIN_ADD: {
      // Accounts are added this way only while registration is closed. The tests run in order, so
      // user_add never sees a name that net_name_ok refused, and a negative result from it is
      // reported as false.
      web_decode(value);
      // The name rule of registration, so that the account can log in.
      return admin_ret(world.regclosed && net_name_ok(value) && user_add(value, nullptr, nullptr, nullptr) >= 0);
    }
    case ADMIN_AUTH:
    case ADMIN_PASS: {
      char *p = web_decode(value);
      // Without "p=" straight after the name the request is malformed and gets the 404 reply, not
      // ret false.
      if (strncmp(p, "p=", 2) != 0) break;
      web_decode(p + 2);
      uint8_t hash[32];
      user_hash(p + 2, hash);
      user_t *u = admin_user(value);
      if (route == ADMIN_PASS) {
        if (u) memcpy(u->hash, hash, sizeof hash);
        return admin_ret(u);
      }
      // A banned user fails even with the right password. mbedtls_ct_memcmp takes the same time
      // wherever the hashes differ, so timing does not tell how much of them matched.
      if (!u || u->banned || mbedtls_ct_memcmp(u->hash, hash, sizeof hash) != 0) return admin_ret(false);
      char lang[2] = {u->lang[0], u->lang[1]};
      if (!lang[0] || !lang[1]) memcpy(lang, "en", 2);
      return std::string(ADMIN_OK) + "{\"ret\":true,\"lang\":\"" + admin_json(std::string_view(lang, 2)) +
             "\"}\r\n";
    }
    case ADMIN_SET: {
      // This has to be a statement of its own: it ends the name at the '&', which admin_user
      // relies on, and the order in which arguments of one call are evaluated is not fixed.
      char *at = web_decode(value);
      return admin_ret(admin_set(admin_user(value), at));
    }
    case ADMIN_INV:
    case ADMIN_SKILLS:
      web_decode(value);
      return ADMIN_OK + admin_items(admin_user(value), route == ADMIN_SKILLS);
    case ADMIN_QUESTS:
      web_decode(value);
      return ADMIN_OK + admin_quests(admin_user(value));
    case ADMIN_USER: {
      web_decode(value);
      const user_t *u = admin_user(value);
      // Unlike the list routes, this one tells an unknown user apart, with ret false.
      return u ? ADMIN_OK + admin_user_record(*u) : admin_ret(false);
    }
    case ADMIN_SYNC:  // answered before the lock
    case ADMIN_NONE:
      break;
  }
  return admin_not_found();
}
