// Once-a-second care of the user table, and the registration values a
// player may choose.
#include <algorithm>
#include <atomic>
#include <cstring>

#include "server.h"
#include "state.h"
#include "udp.h"
#include "world.h"

namespace {

constexpr uint64_t SILENT_LOGOUT = 10;  // seconds without a datagram
constexpr uint64_t UNCLAIMED = 86400;   // life of a password-less account

// A removal shifts the indices that running workers hold: it waits until
// none runs.
std::atomic<bool> removal_waits{false};

int32_t clamp_value(int32_t v) { return std::clamp(v, STATE_VALUE_MIN, STATE_VALUE_MAX); }

}  // namespace

void server_log_out(user_t &u, uint64_t now) {
  // Its queue goes with the log-in.
  user_unbind(u);
  u.logout = now;
  user_ungrant(u);
}

bool server_has_password(const user_t &u) {
  return std::any_of(u.hash, u.hash + 8, [](uint8_t b) { return b != 0; });
}

int server_upkeep(uint64_t now) {
  if (!now) now = server_now();
  std::lock_guard<std::recursive_mutex> g(state_lock);
  // Workers start only on the main thread, which runs this: none can start
  // before the removals are done.
  bool may_remove = udp_workers() == 0;
  removal_waits = false;
  int online = 0;
  for (size_t i = 0; i < world.user.size();) {
    user_t &u = *world.user[i];
    // A logged-in user is never removed: its index is in use.
    if (!server_has_password(u) && u.created + UNCLAIMED < now && u.logout != 0) {
      if (may_remove) {
        user_remove((int32_t)i);
        continue;
      }
      removal_waits = true;
    }
    if (u.logout == 0 && u.lastseen + SILENT_LOGOUT < now) server_log_out(u, now);
    if (u.logout == 0) online++;
    i++;
  }
  return online;
}

bool server_removal_waits() { return removal_waits; }

std::vector<int32_t> server_reg_values(const std::vector<int32_t> &opts, const std::vector<int32_t> &sent) {
  std::vector<int32_t> v((size_t)std::max(world.numslots, 0), 0);
  auto slot = [&](int32_t attr) -> int32_t {
    if (attr < 0 || (size_t)attr >= world.attr.size()) return -1;
    const world_attr_t &a = world.attr[(size_t)attr];
    return a.kind <= WORLD_ATTR_CALC && a.slot >= 0 && (size_t)a.slot < v.size() ? a.slot : -1;
  };
  for (size_t i = 0; i < world.attr.size(); i++) {
    int32_t s = slot((int32_t)i);
    if (s < 0) continue;
    const world_attr_t &a = world.attr[i];
    bool chosen = a.kind == WORLD_ATTR_PRIMARY && (size_t)s < sent.size();
    v[(size_t)s] = chosen ? std::clamp(sent[(size_t)s], 0, STATE_VALUE_MAX) : clamp_value(a.def);
  }
  // The set effects of the chosen options, as character generation applies
  // them: categories in order, a later one winning.
  for (size_t c = 0; c < world.charopt.size() && c < opts.size(); c++) {
    int32_t o = opts[c] >> 8;
    const std::vector<world_option_t> &list = world.charopt[c].opt;
    if (o < 0 || (size_t)o >= list.size()) continue;
    for (const world_req_t &q : list[(size_t)o].req) {
      int32_t s = slot(q.attr);
      if (q.op == 255 && s >= 0 && world.attr[(size_t)q.attr].kind != WORLD_ATTR_CALC) v[(size_t)s] = clamp_value(q.value);
    }
  }
  return v;
}
