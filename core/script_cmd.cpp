// The commands CALL reaches, and the attribute operations. The machine needs
// exit, delay, waitnpc and event to keep its frames and yields; the other
// commands of 5-42 take their arguments and do nothing yet: the command set
// fills their cases here.
#include <algorithm>
#include <mutex>

#include "platform.h"
#include "script.h"
#include "state.h"
#include "world.h"

namespace {

// event(object reference): the object's first onclick script, with register
// a given back when it ends with a value.
void event(script_ctx_t *f) {
  int32_t ref = script_pop(f);
  f->registers[0] = 0;
  int32_t id = ref >> 8;
  world_object_t *o = (ref & 0xFF) == 1 && id >= 0 && id < world.numspr[1] ? world_object(id) : nullptr;
  if (!o || o->ev.empty()) {
    script_error(f, "not a valid object reference");
    return;
  }
  for (world_event_t &e : o->ev) {
    if (e.event != SCRIPT_EV_ONCLICK || e.code.empty()) continue;
    int32_t r = script_run(script_context(id, 0, SCRIPT_CTX_EVENT), e.code.data(), (int32_t)e.code.size(), e.file,
                           f->self, f->opponent);
    // An ended run has popped back to its own frame, which still holds its
    // registers.
    if (script_ordinary(r)) f->registers[0] = script_frames[script_depth].registers[0];
    return;
  }
}

int32_t clamp_value(int32_t v) { return std::clamp(v, STATE_VALUE_MIN, STATE_VALUE_MAX); }

// A formula or handler run that nothing resumes: a yielded frame is dropped.
int32_t run_once(int32_t index, world_attr_t &a, entity_t *self, entity_t *opponent) {
  int depth = script_depth;
  int32_t r = script_run(script_context(index, 0, SCRIPT_CTX_ATTR), a.script.empty() ? nullptr : a.script.data(),
                         (int32_t)a.script.size(), a.file, self, opponent);
  script_drop(depth);
  return r;
}

// Recomputes every formula of kind, then runs the handler of attribute
// index; stops once an exit ends the chain these runs belong to.
void after_set(int32_t index, int kind, entity_t *e, std::vector<int32_t> &values) {
  bool global = kind == WORLD_ATTR_GLOBALCALC;
  for (int32_t i = 0; i < world.numattr && !script_exiting(); i++) {
    world_attr_t &a = world.attr[(size_t)i];
    if (a.kind != kind || a.slot < 0 || (size_t)a.slot >= values.size()) continue;
    int32_t v = run_once(i, a, global ? nullptr : e, global ? e : nullptr);
    values[(size_t)a.slot] = script_ordinary(v) ? clamp_value(v) : 0;
  }
  world_attr_t &a = world.attr[(size_t)index];
  if (!a.script.empty() && !script_exiting()) run_once(index, a, global ? nullptr : e, global ? e : nullptr);
}

}  // namespace

int32_t script_cmd(script_ctx_t *f, int cmd, [[maybe_unused]] int argc, [[maybe_unused]] const script_loc_t &loc) {
  switch (cmd) {
    case 5: return script_exit();
    case 6:
      script_sleep(f, 10 * (uint32_t)script_pop(f));
      return SCRIPT_YIELD;
    case 36: event(f); return 0;
    case 39:
      f->wait = 2;
      return SCRIPT_YIELD;
    default: return 0;
  }
}

void script_set_attr(entity_t *e, int32_t index, int32_t value) {
  std::lock_guard<std::recursive_mutex> lock(state_lock);
  int kind = index >= 0 && index < world.numattr ? world.attr[(size_t)index].kind : -1;
  if (kind < WORLD_ATTR_PRIMARY || kind > WORLD_ATTR_GLOBALCALC) {
    script_error(nullptr, "trying to set invalid attribute");
    return;
  }
  if (kind == WORLD_ATTR_CALC || kind == WORLD_ATTR_GLOBALCALC) {
    script_error(nullptr, "trying to set calculated attribute");
    return;
  }
  value = clamp_value(value);
  bool global = kind == WORLD_ATTR_GLOBAL;
  if (!global && (!e || e->values.empty())) {
    script_error(nullptr, "no this reference");
    return;
  }
  std::vector<int32_t> &values = global ? world.global : e->values;
  size_t slot = (size_t)world.attr[(size_t)index].slot;
  if (slot >= values.size() || values[slot] == value) return;
  values[slot] = value;
  after_set(index, global ? WORLD_ATTR_GLOBALCALC : WORLD_ATTR_CALC, e, values);
}

int32_t script_get_attr(entity_t *e, int32_t index) {
  std::lock_guard<std::recursive_mutex> lock(state_lock);
  int kind = index >= 0 && index < world.numattr ? world.attr[(size_t)index].kind : -1;
  if (kind < WORLD_ATTR_PRIMARY || kind > WORLD_ATTR_GLOBALCALC) {
    script_error(nullptr, "invalid attribute reference");
    return 0;
  }
  size_t slot = (size_t)world.attr[(size_t)index].slot;
  if (kind >= WORLD_ATTR_GLOBAL) return slot < world.global.size() ? world.global[slot] : 0;
  if (!e || e->values.empty()) {
    script_error(nullptr, "no this reference");
    return 0;
  }
  return slot < e->values.size() ? e->values[slot] : 0;
}
