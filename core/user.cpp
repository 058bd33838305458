// Accounts: the password hash, and adding or registering a user with the
// checks of character generation.
#include <mbedtls/sha256.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <utility>

#include "platform.h"
#include "script.h"
#include "world.h"

namespace {

// Both programs and every stored hash depend on these exact bytes.
constexpr char SALT[] = "Quiet Harbor Lantern Maple Ribbon!";
constexpr size_t SALT_LEN = sizeof SALT - 1;  // without the NUL
static_assert(SALT_LEN == 34);

void sha256(std::initializer_list<std::pair<const void *, size_t>> parts, uint8_t *out) {
  mbedtls_sha256_context c;
  mbedtls_sha256_init(&c);
  mbedtls_sha256_starts_ret(&c, 0);
  for (auto [p, n] : parts) mbedtls_sha256_update_ret(&c, static_cast<const unsigned char *>(p), n);
  mbedtls_sha256_finish_ret(&c, out);
  mbedtls_sha256_free(&c);
}

bool has_password(const user_t &u) {
  return std::any_of(u.hash, u.hash + 8, [](uint8_t b) { return b != 0; });
}

int32_t find_user(const char *name) {
  for (size_t i = 0; i < world.user.size(); i++)
    if (world.user[i]->name == name) return (int32_t)i;
  return -1;
}

// The value slot of attribute a inside an array of n values, or -1.
int32_t slot_of(const world_attr_t &a, size_t n) { return a.slot >= 0 && (size_t)a.slot < n ? a.slot : -1; }

// Operators 0 and 255 compare for equality; unknown ones pass.
bool requirement_met(uint8_t op, int32_t have, int32_t want) {
  switch (op) {
    case 0:
    case 255:
      return have == want;
    case 1:
      return have != want;
    case 2:
      return have >= want;
    case 3:
      return have > want;
    case 4:
      return have <= want;
    case 5:
      return have < want;
    default:
      return true;
  }
}

// Primaries within the maximum and summing to at least the pool; calculated
// attributes computed in table order into self's values, so later formulas
// see earlier results.
bool check_attributes(entity_t &self) {
  int64_t sum = 0;
  for (size_t i = 0; i < world.attr.size(); i++) {
    world_attr_t &a = world.attr[i];
    int32_t s = slot_of(a, self.values.size());
    if (s < 0) continue;
    switch (a.kind) {
      case WORLD_ATTR_PRIMARY:
        if (world.pointpool > 0 && self.values[(size_t)s] > world.maxprimary) return false;
        sum += self.values[(size_t)s];
        break;
      case WORLD_ATTR_CALC: {
        int32_t v = state_run_once((int32_t)i << 8 | 2, a.script, a.file, &self);
        self.values[(size_t)s] = v <= SCRIPT_YIELD ? 0 : std::clamp(v, STATE_VALUE_MIN, STATE_VALUE_MAX);
        break;
      }
      default:
        break;
    }
  }
  return !(world.pointpool > 0 && sum < world.pointpool);
}

// Every category's chosen option exists and meets its requirements on the
// per-entity values; its starting objects go into start's lists.
bool check_options(const int32_t *options, bool have_values, entity_t &start) {
  for (size_t c = 0; c < world.charopt.size(); c++) {
    const std::vector<world_option_t> &opts = world.charopt[c].opt;
    int32_t o = options[c] >> 8;
    if (o < 0 || (size_t)o >= opts.size()) return false;
    const world_option_t &opt = opts[(size_t)o];
    for (const world_req_t &q : opt.req) {
      if (!have_values || q.attr < 0 || (size_t)q.attr >= world.attr.size()) continue;
      const world_attr_t &a = world.attr[(size_t)q.attr];
      int32_t s = slot_of(a, start.values.size());
      if (a.kind > WORLD_ATTR_CALC || s < 0) continue;
      if (!requirement_met(q.op, start.values[(size_t)s], q.value)) return false;
    }
    // Through entity_add_item, so skills reach the skill list and
    // quantities stay valid; only object references (category 1) count.
    for (const world_startobj_t &so : opt.obj)
      if (so.obj.cat == 1) entity_add_item(&start, so.qty, so.obj.idx);
  }
  return true;
}

}  // namespace

void user_hash(const char *password, uint8_t *hash) {
  if (!password || !hash) return;
  uint8_t h[32];
  sha256({{password, strlen(password)}}, h);
  sha256({{SALT, SALT_LEN}, {h, sizeof h}, {world.header.id, sizeof world.header.id}}, hash);
}

int32_t user_add(const char *name, const uint8_t *hash, const int32_t *options, const int32_t *values) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  if (!name || (!hash && (options || values)) || !user_name_ok(name)) return -1;
  uint64_t now = (uint64_t)time(nullptr);
  int32_t idx = find_user(name);
  if (idx >= 0) {
    user_t *u = world.user[(size_t)idx];
    if (has_password(*u)) return -1;
    if (!hash) {
      u->created = now;
      return idx;
    }
  }
  // The new character: its values (computed attributes included) and
  // starting objects, all checked before anything changes.
  entity_t start;
  if (values) {
    start.values.assign(values, values + std::max(world.numslots, 0));
    if (!world.attr.empty() && !check_attributes(start)) return -1;
  }
  if (options && !check_options(options, values != nullptr && !world.attr.empty(), start)) return -1;
  if (idx < 0) {
    if (world.regclosed && hash) return -1;
    world.user.push_back(new user_t);
    idx = (int32_t)world.user.size() - 1;
  }
  user_t *u = world.user[(size_t)idx];
  u->created = now;
  if (u->name.empty()) u->name = name;
  if (hash) memcpy(u->hash, hash, sizeof u->hash);
  if (options) u->options.assign(options, options + world.charopt.size());
  std::fill(std::begin(u->equip), std::end(u->equip), STATE_NOEQUIP);
  if (values) u->ent.values = std::move(start.values);
  if (!start.inv.empty() || !start.skills.empty()) {
    u->ent.inv = std::move(start.inv);
    u->ent.skills = std::move(start.skills);
  }
  if (main_verbose > 2)
    printf("%s: %s '%s', idx %u\r\n", main_progname, hash ? "registering" : "adding", name, (unsigned)idx);
  return idx;
}
