// Entity changes outside the script machine: items and skills, quest states,
// and the runs of scripts that nothing resumes.
#include <algorithm>

#include "platform.h"
#include "script.h"
#include "world.h"

int32_t state_run_once(int32_t context, std::vector<uint8_t> &code, int32_t file, entity_t *self) {
  int depth = script_depth;
  int32_t v = script_run(context, code.empty() ? nullptr : code.data(), (int32_t)code.size(), file, self, nullptr);
  // A run that yielded left its frame on the stack; nobody resumes it, and
  // its entity may be a temporary.
  script_drop(depth);
  return v;
}

int entity_add_item(entity_t *e, int32_t q, int32_t obj) {
  if (!e || obj < 0 || obj >= world.numspr[1]) return 0;
  const world_object_t *o = world_object(obj);
  std::vector<entity_item_t> &list = o && o->eqmask == 0xFFFFFFFF ? e->skills : e->inv;
  auto it = std::find_if(list.begin(), list.end(), [obj](const entity_item_t &i) { return i.obj == obj; });
  if (it != list.end()) {
    // 64 bits: a quantity near the cap plus a large q must not wrap.
    int64_t n = std::min<int64_t>((int64_t)it->qty + q, STATE_QTY_MAX);
    if (n < 1)
      list.erase(it);
    else
      it->qty = (int32_t)n;
  } else if (q > 0) {
    list.push_back({std::min(q, STATE_QTY_MAX), 1, obj});
  }
  return 1;
}

void entity_set_quest(entity_t *e, int32_t quest, int32_t state, int run) {
  if (!e || quest < 0 || (size_t)quest >= world.qst.size()) return;
  world_quest_t &q = world.qst[(size_t)quest];
  if (q.global && q.holder != -1) return;
  auto it = std::find_if(e->quests.begin(), e->quests.end(),
                         [quest](const entity_quest_t &eq) { return eq.quest == quest; });
  if (it != e->quests.end()) {
    // Only a higher state changes anything, so a completion (and its
    // script) happens once.
    if (it->state >= state) return;
    it->state = state;
  } else {
    e->quests.push_back({state, quest});
  }
  hud_alert(state);
  if (state && run) state_run_once(quest << 8 | 6, q.script, q.file, e);
}
