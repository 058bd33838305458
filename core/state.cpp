// The state tables: the state mutex, the belt, releasing the state and one
// user, removing a user from the table, and the name rule.
#include <memory>

#include "world.h"

std::recursive_mutex state_lock;

std::array<int32_t, 32> state_belt = [] {
  std::array<int32_t, 32> b;
  b.fill(-1);
  return b;
}();

void state_reset() {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  world.deny.clear();
  user_unbind_all();
  for (user_t *u : world.user) delete u;
  world.user.clear();
  world.npcinst.clear();
  world.ground.clear();
  // Holders are user indices: with the users gone, so are their holds.
  for (world_quest_t &q : world.qst) q.holder = -1;
}

void user_free(int32_t i) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  if (i < 0 || (size_t)i >= world.user.size()) return;
  // Rebuilt in place: the record keeps its address.
  user_t *u = world.user[(size_t)i];
  if (!u) return;
  user_unbind(*u);
  user_ungrant(*u);
  std::destroy_at(u);
  std::construct_at(u);
}

void user_remove(int32_t i) {
  std::lock_guard<std::recursive_mutex> g(state_lock);
  int32_t n = (int32_t)world.user.size();
  if (i < 0 || i >= n) return;
  if (world.user[(size_t)i]) {
    user_unbind(*world.user[(size_t)i]);
    user_ungrant(*world.user[(size_t)i]);
  }
  delete world.user[(size_t)i];
  world.user.erase(world.user.begin() + i);
  for (size_t j = (size_t)i; j < world.user.size(); j++)
    if (world.user[j] && (world.user[j]->net.yarv || world.user[j]->net.granted)) world.user[j]->net.index = (int32_t)j;
  // Holders are indices: the removed user's quests are free, later users
  // move down. A holder that is no index (held elsewhere) stays.
  for (world_quest_t &q : world.qst) {
    if (q.holder == i)
      q.holder = -1;
    else if (q.holder > i && q.holder < n)
      q.holder--;
  }
}

bool user_name_ok(std::string_view name) {
  if (name.empty()) return false;
  for (unsigned char c : name)
    if (c < 32 || c > 127 || c == '"') return false;
  return true;
}
