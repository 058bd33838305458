// The commands CALL reaches (5-42), and the attribute operations. Commands
// pop their arguments last first; the machine drops whatever a command left
// of its CALL's arguments. Every value popped came from a script and is
// checked before it indexes anything.
#include <algorithm>
#include <mutex>

#include "map.h"
#include "platform.h"
#include "script.h"
#include "script_ops.h"
#include "state.h"
#include "world.h"

namespace {

// The local player's entity: the first user's, when there is one.
entity_t *local_player() { return !world.user.empty() && world.user[0] ? &world.user[0]->ent : nullptr; }

bool loc_valid(const script_loc_t &loc) {
  return loc.map >= 0 && loc.map < world.nummap && loc.x >= 0 && loc.x < world.mapsize && loc.y >= 0 &&
         loc.y < world.mapsize;
}

// The index of a category-1 reference with a definition, or -1.
int32_t object_of(int32_t ref) {
  int32_t id = ref >> 8;
  return (ref & 0xFF) == 1 && id >= 0 && id < world.numspr[1] && world_object(id) ? id : -1;
}

// 0 <= v < n, read as unsigned so that negatives fail.
bool below(int32_t v, int32_t n) { return v >= 0 && v < n; }

// The tile offset from the local player to this on the grid on screen.
void offset(const script_ctx_t *f, int &dx, int &dy) {
  dx = dy = 0;
  entity_t *me = local_player();
  if (!f->self || !me) return;
  map_pos_t a{me->map, me->x, me->y}, b{f->self->map, f->self->x, f->self->y};
  map_delta(cutscene_playing() ? cutscene_grid() : view_grid(), &a, &b, &dx, &dy);
}

// A media command: index checked against its count, then played.
void media(script_ctx_t *f, int cmd) {
  int32_t i = script_pop(f);
  int dx, dy;
  switch (cmd) {
    case 7:
      if (below(i, world.nummusic) && (size_t)i < world.music.size()) return media_playmus(nullptr, &world.music[(size_t)i]);
      return script_error(f, "bad music reference %u", (unsigned)i);
    case 8:
      if (!below(i, world.numsound)) return script_error(f, "bad sound reference %u", (unsigned)i);
      offset(f, dx, dy);
      return media_playsnd(i, dx, -dy);
    default:
      if (!below(i, world.numspc)) return script_error(f, "bad speech reference %u", (unsigned)i);
      offset(f, dx, dy);
      return media_playspc(i, dx, -dy);
  }
}

// A cutscene directly followed by "PUSH24 c / PUSHCHR name; CALL1 chooser"
// opens that chooser with it; the frame waits on the cutscene alone. Only a
// push is taken over: any other 4-byte instruction is left as it is.
void takeover(script_ctx_t *f) {
  if (f->len - f->pc < 7) return;
  uint8_t *p = f->code + f->pc;
  if (p[4] != SCRIPT_OP_CALL1 || p[5] != 10 || (p[0] != SCRIPT_OP_PUSH24 && p[0] != SCRIPT_OP_PUSHCHR)) return;
  int32_t c = (int32_t)script_u24(p + 1);
  if (p[0] == SCRIPT_OP_PUSHCHR) {
    bool table = f->file >= 0 && (size_t)f->file < world.files.size() && !world.files[(size_t)f->file].str.empty();
    if (!table) {
      script_error(f, "no string table reference");
      c = -1;
    } else {
      const char *name = world_str(f->file, (uint32_t)c);
      c = world_find_name(world.chr, name);
      if (c < 0) script_error(f, "no such chooser '%s'", name ? script_escape(name).c_str() : "???");
      uint32_t v = (uint32_t)c & 0xFFFFFF;
      p[0] = SCRIPT_OP_PUSH24, p[1] = (uint8_t)v, p[2] = (uint8_t)(v >> 8), p[3] = (uint8_t)(v >> 16);
    }
  }
  f->pc += 6;
  if (below(c, world.numchr)) chooser_start(c, nullptr, f->registers);
  else script_error(f, "bad chooser reference %u", (unsigned)c);
}

int32_t cutscene(script_ctx_t *f) {
  int32_t c = script_pop(f);
  if (!below(c, world.numcut)) {
    script_error(f, "bad cutscene reference %u", (unsigned)c);
    return 0;
  }
  takeover(f);
  cutscene_play(c, &f->wait);
  return SCRIPT_YIELD;
}

int32_t dialog(script_ctx_t *f) {
  int32_t t = script_pop(f), d = script_pop(f);
  if (!below(d, world.numdlg)) {
    script_error(f, "bad dialog reference %u", (unsigned)d);
    return 0;
  }
  view_dlgtime = ticks_now() + 10 * (uint32_t)t;
  view_dlgstart(d, &f->wait, f->registers);
  return SCRIPT_YIELD;
}

// Moves this to the run's map coordinate. The view follows only the local
// player's own entity: an NPC moved by its script must not carry the
// player's view away with it.
void location(script_ctx_t *f, const script_loc_t &loc) {
  script_pop(f);
  int32_t dir = script_pop(f);
  entity_t *e = f->self;
  if (!e) return script_error(f, "no this reference");
  if (!loc_valid(loc)) return script_error(f, "invalid map reference");
  e->dir = (uint8_t)(dir >= 0 && dir <= 7 ? dir : 7);
  map_to_screen(loc.x, loc.y, &e->x, &e->y);
  map_grid_t *g = view_grid();
  if (e->map == loc.map && g && g->slot[4]) return;
  int32_t was = e->map;
  e->map = loc.map;
  // A logged-in user is relayed to those around its new map from now on,
  // not from its next move.
  user_refile_entity(e, was);
  if (e == local_player()) view_teleport(loc.map, e->x, e->y);
}

void quest(script_ctx_t *f) {
  int32_t q = script_pop(f), v = script_pop(f);
  entity_t *t = f->opponent ? f->opponent : f->self;
  if (!t) return script_error(f, "no opponent nor this reference");
  client_set_quest(t, q, v);
}

void npc(script_ctx_t *f, const script_loc_t &loc) {
  script_pop(f);
  int32_t ref = script_pop(f);
  if ((ref & 0xFF) != 5) return script_error(f, "not an NPC reference");
  if (!loc_valid(loc)) return script_error(f, "invalid map reference");
  int x, y;
  map_to_screen(loc.x, loc.y, &x, &y);
  f->actor = cutscene_addactor(ref >> 8, x, y, 7);
}

// behave and transport: a small value stored in this.
void setbyte(script_ctx_t *f, int cmd) {
  int32_t v = script_pop(f);
  if (!f->self) return script_error(f, "no this reference");
  if (cmd == 19) {
    if (!(v >= 0 && v <= 3)) return script_error(f, "invalid behaviour %u", (unsigned)v);
    f->self->behaviour = (uint8_t)v;
  } else {
    if (!(v >= 0 && v <= 5)) return script_error(f, "invalid transport %u", (unsigned)v);
    f->self->transport = (uint8_t)v;
  }
}

void market(script_ctx_t *f) {
  entity_t *me = local_player();
  if (!me) return;
  entity_t *t = f->self == me ? f->opponent : f->self;
  if (!t) return script_error(f, "no opponent or this reference");
  for (int i = 0, n = view_npc_count(); i < n; i++)
    if (view_npc(i) == t) return hud_trade(i);
  script_error(f, "no NPC found");
}

// give and take. The server has no local player: there the items go to the
// entity the script runs for, never to whoever registered first.
void give(script_ctx_t *f, bool take) {
  int32_t obj = object_of(script_pop(f)), q = script_pop(f);
  if (obj < 0) return script_error(f, "not an object reference");
  entity_t *e = main_server ? f->self : local_player();
  if (e) entity_add_item(e, take ? (int32_t)(0u - (uint32_t)q) : q, obj);
}

// event(object reference): the object's first onclick script, with register
// a given back when it ends with a value.
void event(script_ctx_t *f) {
  int32_t id = object_of(script_pop(f));
  f->registers[0] = 0;
  world_object_t *o = id >= 0 ? world_object(id) : nullptr;
  if (!o || o->ev.empty()) return script_error(f, "not a valid object reference");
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

int32_t scene(script_ctx_t *f, const script_loc_t &loc) {
  script_pop(f);
  int32_t speed = script_pop(f);
  if (!loc_valid(loc)) {
    script_error(f, "invalid map reference");
    return 0;
  }
  int x, y;
  map_to_screen(loc.x, loc.y, &x, &y);
  if (!cutscene_scene(loc.map, x, y, speed)) script_error(f, "no cutscene map");
  return 0;
}

// match(object reference, map coordinate): register a = 1 when the tile holds
// the object, in the ground overrides or in tile layer 4 of a loaded map.
void match(script_ctx_t *f, const script_loc_t &loc) {
  script_pop(f);
  int32_t ref = script_pop(f), id = ref >> 8;
  f->registers[0] = 0;
  if ((ref & 0xFF) != 1 || !below(id, world.numspr[1])) return script_error(f, "not an object reference");
  if (!loc_valid(loc)) return script_error(f, "invalid map reference");
  size_t s = (size_t)world.mapsize, tile = (size_t)loc.x + (size_t)loc.y * s;
  if ((size_t)loc.map < world.ground.size() && !world.ground[(size_t)loc.map].empty()) {
    const std::vector<uint16_t> &g = world.ground[(size_t)loc.map];
    if (tile < g.size() && g[tile] == id) {
      f->registers[0] = 1;
      return;
    }
  }
  map_grid_t *grid = view_grid();
  if (!grid) return;
  for (const map_t *m : grid->slot) {
    size_t at = 4 * s * s + tile;
    if (m && m->index == loc.map && at < m->tiles.size() && m->tiles[at] == id) f->registers[0] = 1;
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

// The attributes of a calculated kind, in attribute order.
const std::vector<int32_t> &formulas(int kind) {
  world_formulas_t &c = world.formulas;
  size_t n = std::min(world.attr.size(), (size_t)std::max(world.numattr, 0));
  if (c.of != world.attr.data() || c.count != n) {
    c.calc.clear();
    c.globalcalc.clear();
    for (size_t i = 0; i < n; i++) {
      if (world.attr[i].kind == WORLD_ATTR_CALC) c.calc.push_back((int32_t)i);
      if (world.attr[i].kind == WORLD_ATTR_GLOBALCALC) c.globalcalc.push_back((int32_t)i);
    }
    c.of = world.attr.data();
    c.count = n;
  }
  return kind == WORLD_ATTR_GLOBALCALC ? c.globalcalc : c.calc;
}

// Recomputes every formula of kind, then runs the handler of attribute
// index; stops once an exit ends the chain these runs belong to.
void after_set(int32_t index, int kind, entity_t *e, std::vector<int32_t> &values) {
  bool global = kind == WORLD_ATTR_GLOBALCALC;
  const std::vector<int32_t> &list = formulas(kind);
  for (size_t k = 0; k < list.size() && !script_exiting(); k++) {
    const int32_t i = list[k];
    world_attr_t &a = world.attr[(size_t)i];
    if (a.slot < 0 || (size_t)a.slot >= values.size()) continue;
    int32_t v = run_once(i, a, global ? nullptr : e, global ? e : nullptr);
    values[(size_t)a.slot] = script_ordinary(v) ? clamp_value(v) : 0;
  }
  world_attr_t &a = world.attr[(size_t)index];
  if (!a.script.empty() && !script_exiting()) run_once(index, a, global ? nullptr : e, global ? e : nullptr);
}

}  // namespace

int32_t script_cmd(script_ctx_t *f, int cmd, [[maybe_unused]] int argc, const script_loc_t &loc) {
  switch (cmd) {
    case 5: return script_exit();
    case 6:
      script_sleep(f, 10 * (uint32_t)script_pop(f));
      return SCRIPT_YIELD;
    case 7: case 8: case 9: media(f, cmd); return 0;
    case 10: {
      int32_t c = script_pop(f);
      if (below(c, world.numchr)) chooser_start(c, &f->wait, f->registers);
      else script_error(f, "bad chooser reference %u", (unsigned)c);
      return 0;
    }
    case 11: return cutscene(f);
    case 12: return dialog(f);
    case 13: location(f, loc); return 0;
    case 14: quest(f); return 0;
    case 17: npc(f, loc); return 0;
    case 18: f->actor = script_pop(f); return 0;
    case 19: case 37: setbyte(f, cmd); return 0;
    case 20: market(f); return 0;
    case 34: case 35: give(f, cmd == 35); return 0;
    case 36: event(f); return 0;
    case 38: return scene(f, loc);
    case 39:
      f->wait = 2;
      return SCRIPT_YIELD;
    case 40: {
      int32_t c = script_pop(f);
      if (below(c, world.numcft)) hud_craft(c);
      else script_error(f, "bad crafting dialog reference %u", (unsigned)c);
      return 0;
    }
    case 41: match(f, loc); return 0;
    case 42: {
      int32_t n = script_pop(f);
      // Alerts 0 and 1 belong to quest state changes.
      if (n > 1 && n < world.numalert) hud_alert(n);
      else script_error(f, "bad alert reference %u", (unsigned)n);
      return 0;
    }
    default: return 0;  // 15, 16, 21-33: nothing to do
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
