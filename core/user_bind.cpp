// The users logged in: by the address of their log-in (where a UDP hello
// looks for them), and once bound over UDP, by address and port and per map
// the list of bound users whose entity is on it. Guarded by state_lock, like
// the records they point to.
#include <sys/socket.h>

#include <cstring>
#include <unordered_map>

#include "world.h"

// The header has no C++ linkage guard of its own.
extern "C" {
#include <mbedtls/constant_time.h>
}

namespace {

struct port_hash {
  size_t operator()(const user_port_t &k) const {
    uint64_t h = 1469598103934665603ull;
    auto mix = [&h](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    mix(k.family);
    for (uint8_t b : k.addr) mix(b);
    mix((uint8_t)k.port);
    mix((uint8_t)(k.port >> 8));
    return (size_t)h;
  }
};

using users_at_t = std::unordered_map<user_port_t, std::vector<user_t *>, port_hash>;

// Takes u out of the list at key, and the list out of the table once empty.
void remove_at(users_at_t &table, const user_port_t &key, user_t &u) {
  auto it = table.find(key);
  if (it == table.end()) return;
  std::erase(it->second, &u);
  if (it->second.empty()) table.erase(it);
}

struct bindings_t {
  // Users sharing an address and port are kept in the order they were bound.
  users_at_t at;
  std::vector<std::vector<user_t *>> on_map;  // by entity map + 1
  std::vector<user_t *> ready;
  // By address (port 0): the users whose log-in came from there.
  users_at_t granted;
};

// Never freed: detached threads may still look at it while the process ends.
bindings_t &bindings() {
  static bindings_t *b = new bindings_t;
  return *b;
}

const std::vector<user_t *> no_users;

user_port_t address_of(uint8_t family, const uint8_t *addr) {
  user_port_t k;
  k.family = family;
  if (addr) memcpy(k.addr, addr, family == AF_INET ? 4 : 16);
  return k;
}

void drop_grant(user_t &u) {
  if (!u.net.granted) return;
  remove_at(bindings().granted, address_of(u.net.family, u.net.addr), u);
  u.net.granted = false;
}

void unfile(user_t &u) {
  int32_t f = u.net.filed;
  if (f < 0) return;
  std::vector<user_t *> &list = bindings().on_map[(size_t)f];
  user_t *last = list.back();
  list[u.net.filed_at] = last;
  last->net.filed_at = u.net.filed_at;
  list.pop_back();
  u.net.filed = -1;
}

void file(user_t &u) {
  int32_t m = u.ent.map;
  if (m < -1 || m >= world.nummap) return;
  std::vector<std::vector<user_t *>> &lists = bindings().on_map;
  size_t f = (size_t)(m + 1);
  if (lists.size() <= f) lists.resize(f + 1);
  u.net.filed = (int32_t)f;
  u.net.filed_at = (uint32_t)lists[f].size();
  lists[f].push_back(&u);
}

}  // namespace

void user_grant(int32_t i, uint8_t family, const uint8_t *addr) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  if (i < 0 || (size_t)i >= world.user.size() || !world.user[(size_t)i]) return;
  user_t &u = *world.user[(size_t)i];
  user_ungrant(u);
  if (family != AF_INET && family != AF_INET6) return;
  u.net.family = family;
  memcpy(u.net.addr, addr, family == AF_INET ? 4 : 16);
  bindings().granted[address_of(family, addr)].push_back(&u);
  u.net.granted = true;
  u.net.index = i;
}

void user_ungrant(user_t &u) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  drop_grant(u);
  u.net.family = 0;
  memset(u.net.addr, 0, sizeof u.net.addr);
  if (!u.net.yarv) u.net.index = -1;
}

user_t *user_with_token(const user_port_t &from, const uint8_t *token) {
  auto it = bindings().granted.find(address_of(from.family, from.addr));
  if (it == bindings().granted.end()) return nullptr;
  for (user_t *u : it->second)
    if (mbedtls_ct_memcmp(u->net.token, token, sizeof u->net.token) == 0) return u;
  return nullptr;
}

void user_bind(int32_t i, uint16_t port) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  if (i < 0 || (size_t)i >= world.user.size() || !world.user[(size_t)i]) return;
  user_t &u = *world.user[(size_t)i];
  user_unbind(u);
  user_port_t k;
  k.family = u.net.family;
  memcpy(k.addr, u.net.addr, u.net.family == AF_INET ? 4 : 16);
  k.port = port;
  u.net.port = port;
  u.net.yarv = std::make_unique<yarv_t>();
  u.net.bound = k;
  u.net.index = i;
  bindings().at[k].push_back(&u);
  file(u);
}

void user_unbind(user_t &u) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  u.net.port = 0;
  if (!u.net.yarv) return;
  remove_at(bindings().at, u.net.bound, u);
  unfile(u);
  if (u.net.ready) std::erase(bindings().ready, &u);
  u.net.ready = false;
  u.net.yarv.reset();
  u.net.bound = {};
  if (!u.net.granted) u.net.index = -1;
}

user_t *user_at_port(const user_port_t &at) {
  auto it = bindings().at.find(at);
  if (it == bindings().at.end()) return nullptr;
  for (user_t *u : it->second)
    if (!u->banned) return u;
  return nullptr;
}

void user_refile(user_t &u) {
  if (!u.net.yarv || u.net.filed == u.ent.map + 1) return;
  unfile(u);
  file(u);
}

void user_refile_entity(const entity_t *e, int32_t was) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  for (user_t *u : user_list_on(was))
    if (&u->ent == e) return user_refile(*u);  // the list changes: look no further
}

const std::vector<user_t *> &user_list_on(int32_t m) {
  const std::vector<std::vector<user_t *>> &lists = bindings().on_map;
  return m >= -1 && (size_t)(m + 1) < lists.size() ? lists[(size_t)(m + 1)] : no_users;
}

void user_mark_ready(user_t &u) {
  if (!u.net.yarv || u.net.ready) return;
  u.net.ready = true;
  bindings().ready.push_back(&u);
}

void user_take_ready(std::vector<user_t *> &out) {
  for (user_t *u : bindings().ready) u->net.ready = false;
  out.insert(out.end(), bindings().ready.begin(), bindings().ready.end());
  bindings().ready.clear();
}

void user_unbind_all() {
  bindings().at.clear();
  bindings().on_map.clear();
  bindings().ready.clear();
  bindings().granted.clear();
}
