// The game view: screens 10 (the start script) and 11 (the game with its
// HUD). The grid's maps and the local player's entity are read by script
// commands on timer threads, so the main thread changes them under the
// state lock; everything else here is the main thread's alone.
#include "view.h"

#include <SDL.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "chooser.h"
#include "compose.h"
#include "cron.h"
#include "effectq.h"
#include "main.h"
#include "parts.h"
#include "screen.h"
#include "script.h"
#include "sprite.h"
#include "state.h"
#include "world.h"

map_grid_t view_maps;
int view_alpha = 255;
int view_fade = 0;
uint32_t view_fadestart = 0;
int view_speed[2] = {0, 0};
int view_dialog = -1;
int *view_dlgflag = nullptr;
int32_t *view_dlgctx = nullptr;
uint32_t view_dlgtime = 0;

namespace {

bool local_game() { return world.header.magic[0] == '#'; }

entity_t *local_player() { return !world.user.empty() && world.user[0] ? &world.user[0]->ent : nullptr; }

void set_wait(int *flag, int v) {
  if (flag) std::atomic_ref<int>(*flag).store(v);
}

// Where a game's view is left for: its title menu, or without characters
// its credits.
void leave_game() { screen_set(world.charworld ? SCREEN_TITLE : SCREEN_CREDITS); }

// The tile holding a pixel of the centre map, rounding towards minus
// infinity so that every edge is crossed at its first pixel outside.
void tile_of(int64_t x, int64_t y, int64_t &col, int64_t &row) {
  int64_t tw = world.tilew, th = world.tileh, s = world.mapsize;
  col = row = 0;
  if (world.mapkind == MAP_KIND_ORTHO && tw > 0 && th > 0) {
    col = x >= 0 ? x / tw : -((-x + tw - 1) / tw);
    row = y >= 0 ? y / th : -((-y + th - 1) / th);
  } else if (world.mapkind == MAP_KIND_ISO && tw / 2 > 0 && th / 2 > 0) {
    double a = (double)y / (double)(2 * (th / 2)), b = (double)(x - s * (tw / 2)) / (double)(2 * (tw / 2));
    col = (int64_t)std::floor(a + b);
    row = (int64_t)std::floor(a - b);
  }
}

int side(int64_t v, int64_t s) { return v < 0 ? -1 : v >= s ? 1 : 0; }

// The map the old centre's links lead to by (sx, sy), -1 for none or not
// known. A corner is reached through the side maps' own links.
int32_t next_map(const map_grid_t &g, int sx, int sy) {
  const map_t *c = g.slot[4];
  if (!c) return -1;
  int32_t across = sx > 0 ? c->nbr[MAP_EAST] : sx < 0 ? c->nbr[MAP_WEST] : -1;
  int32_t down = sy > 0 ? c->nbr[MAP_SOUTH] : sy < 0 ? c->nbr[MAP_NORTH] : -1;
  if (!sy) return across;
  if (!sx) return down;
  if (const map_t *m = g.slot[(1 + sx) + 3 * (1 + sy)]) return m->index;
  if (const map_t *m = g.slot[4 + sx]) return sy > 0 ? m->nbr[MAP_SOUTH] : m->nbr[MAP_NORTH];
  if (const map_t *m = g.slot[4 + 3 * sy]) return sx > 0 ? m->nbr[MAP_EAST] : m->nbr[MAP_WEST];
  return -1;
}

// Moves the grid and the player by (sx, sy) onto map next.
void cross(entity_t *e, int sx, int sy, int32_t next) {
  printf("need scroll %d %d\n", sx, sy);
  view_leave();
  map_shift(&view_maps, sx, sy);
  view_enter();
  // One map step in tile space, in pixels: along a row and down a column.
  int s = world.mapsize, x0, y0, cx, cy, rx, ry;
  map_to_screen(0, 0, &x0, &y0);
  map_to_screen(s, 0, &cx, &cy);
  map_to_screen(0, s, &rx, &ry);
  e->x -= sx * (cx - x0) + sy * (rx - x0);
  e->y -= sx * (cy - y0) + sy * (ry - y0);
  e->map = next;
  int64_t col, row;
  tile_of(e->x, e->y, col, row);
  printf("new map %d x %d y %d\n", next, (int)col, (int)row);
  fflush(stdout);
}

// The map's title banner, when the title is a text of the language.
void show_title(const map_t *m) {
  if (m->title >= 0 && m->title < world.numtext && (size_t)m->title < world.text.size() && world.text[(size_t)m->title])
    hud_maptitle(world.text[(size_t)m->title]);
}

}  // namespace

map_grid_t *view_grid() { return &view_maps; }
int view_npc_count() { return (int)world.npcinst.size(); }
entity_t *view_npc(int i) { return i >= 0 && (size_t)i < world.npcinst.size() ? &world.npcinst[(size_t)i].ent : nullptr; }

void ui_forget_wait(int *wait) {
  std::lock_guard<std::recursive_mutex> l(state_lock);
  effectq_forget(wait);
  chooser_forget(wait);
  if (view_dlgflag == wait) view_dlgflag = nullptr, view_dlgctx = nullptr;
}

void view_init() {
  view_exit();
  media_moviehook();
  {
    std::lock_guard<std::recursive_mutex> l(state_lock);
    view_maps = {};
  }
  view_speed[0] = view_speed[1] = 0;
  view_fade = 0;
  if (local_game()) cron_start();
  view_alpha = 255;
}

void view_exit() {
  view_leave();
  cmp_stop();
  {
    std::lock_guard<std::recursive_mutex> l(state_lock);
    map_free_grid(&view_maps);
  }
  cron_stop();
  effectq_clear();
  view_dlgend();
  hud_free();
  media_moviestop();
}

void view_fadeout() {
  media_fadeall((int)VIEW_FADE_MS);
  view_alpha = 255;
  view_fade = -1;
  view_fadestart = ticks_now();
}

void view_fadein() {
  media_moviehook();
  view_alpha = 0;
  view_fade = 1;
  view_fadestart = ticks_now();
}

void view_teleport(int m, int x, int y) {
  if (effectq_defer({.kind = EFFECT_TELEPORT, .a = m, .b = x, .c = y})) return;
  std::lock_guard<std::recursive_mutex> l(state_lock);
  if (view_maps.slot[4] && view_maps.slot[4]->index == m) {
    view_maps.target_x = x;
    view_maps.target_y = y;
    return;
  }
  view_maps.cam_x = view_maps.target_x = x;
  view_maps.cam_y = view_maps.target_y = y;
  map_load(&view_maps, 4, m);
  view_enter();
}

void view_enter() {
  effectq_check();
  view_leave();
  const map_t *m = view_maps.slot[4];
  if (!m) return;
  if (!m->parallax.empty()) {
    view_maps.bg_count = (int32_t)m->parallax.size();
    view_maps.bg_tex.assign(m->parallax.size(), nullptr);
    view_maps.bg_size.assign(2 * m->parallax.size(), 0);
    view_maps.bg_opaque.assign(m->parallax.size(), 0);
    view_maps.bg_pixels.assign(m->parallax.size(), {});
    for (size_t i = 0; i < m->parallax.size(); i++) {
      bool opaque = false;
      view_maps.bg_tex[i] = spr_loadbg(spr_image(m->parallax[i].image), &view_maps.bg_size[2 * i],
                                       &view_maps.bg_size[2 * i + 1], &opaque, &view_maps.bg_pixels[i]);
      view_maps.bg_opaque[i] = opaque;
    }
  }
  if (m->music >= 0 && m->music < world.nummusic && (size_t)m->music < world.music.size())
    media_playmus(nullptr, &world.music[(size_t)m->music]);
  show_title(m);
}

void view_leave() {
  for (SDL_Texture *t : view_maps.bg_tex)
    if (t) SDL_DestroyTexture(t);
  view_maps.bg_tex.clear();
  view_maps.bg_size.clear();
  view_maps.bg_opaque.clear();
  view_maps.bg_pixels.clear();
  view_maps.bg_count = 0;
}

void view_hudinit() {
  hud_init();
  if (view_maps.slot[4]) show_title(view_maps.slot[4]);
}

void view_move(int dx, int dy) {
  std::lock_guard<std::recursive_mutex> l(state_lock);
  entity_t *e = local_player();
  if (!e) return;
  e->x += dx;
  e->y += dy;
  // Facing the way of the walk: 0 south, clockwise to 7 south-east.
  static constexpr uint8_t facing[3][3] = {{3, 4, 5}, {2, 0, 6}, {1, 0, 7}};
  if (dx || dy) e->dir = facing[(dy > 0) - (dy < 0) + 1][(dx > 0) - (dx < 0) + 1];
  int64_t col, row;
  tile_of(e->x, e->y, col, row);
  int sx = side(col, world.mapsize), sy = side(row, world.mapsize);
  if (sx || sy) {
    // Off the centre map: only where its links lead somewhere.
    int32_t next = next_map(view_maps, sx, sy);
    if (next < 0) {
      e->x -= dx;
      e->y -= dy;
    } else {
      cross(e, sx, sy, next);
    }
  }
  view_maps.target_x = e->x;
  view_maps.target_y = e->y;
}

void view_frame() {
  if (screen_state == SCREEN_GAMESTART) {
    for (int slot = 0; slot < 16; slot++) {
      world_timer_t &t = world.timer[slot];
      if (t.interval != 0 || t.script.empty()) continue;
      int32_t r = script_run(script_context(slot, 0, SCRIPT_CTX_TIMER), t.script.data(), (int32_t)t.script.size(),
                             t.file, local_player(), nullptr);
      if (r == SCRIPT_EXIT) leave_game();
      else if (r != SCRIPT_YIELD) screen_set(SCREEN_GAME);
      return;
    }
    return;
  }
  if (screen_state != SCREEN_GAME) return;
  // A dialog shows nothing in the view yet; it ends at its deadline.
  if (view_dialog >= 0 && !ticks_before(ticks_now(), std::atomic_ref<uint32_t>(view_dlgtime).load())) view_dlgend();
  if (local_game()) cron_poll();
}

int view_event() {
  if (view_alpha != 255) return 1;
  if (screen_state == SCREEN_GAME) {
    int r = hud_event();
    if (r != -1) return r;
  }
  if (view_dialog != -1) return view_dlgkey();
  if (chooser_cur != -1) return chooser_event();
  switch (main_event.type) {
    case SDL_KEYDOWN:
      osk_enabled &= ~1;
      switch (main_event.key.keysym.sym) {
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE:
        case SDLK_F10:
        case SDLK_AC_BACK:
          if (screen_state != SCREEN_GAMESTART) return 0;
          screen_set(SCREEN_GAME);
          break;
        case SDLK_RIGHT: view_speed[0] = VIEW_STEP; break;
        case SDLK_LEFT: view_speed[0] = -VIEW_STEP; break;
        case SDLK_DOWN: view_speed[1] = VIEW_STEP; break;
        case SDLK_UP: view_speed[1] = -VIEW_STEP; break;
      }
      break;
    case SDL_KEYUP: view_speed[0] = view_speed[1] = 0; break;
    case SDL_CONTROLLERBUTTONDOWN:
      if (main_event.cbutton.button == SDL_CONTROLLER_BUTTON_START) media_micstart();
      break;
    case SDL_CONTROLLERBUTTONUP: media_micstop(); break;
  }
  return 1;
}

void view_draw() {
  uint32_t now = ticks_now();
  if (view_fade < 0) {
    int64_t a = 255 - (int64_t)(uint32_t)(now - view_fadestart) * 255 / VIEW_FADE_MS;
    if (a <= 0) {
      view_alpha = 0;
      view_fade = 0;
      if (cutscene_pending()) cutscene_enter();
      else leave_game();
      return;
    }
    view_alpha = (int)a;
  } else if (view_fade > 0) {
    int64_t a = (int64_t)(uint32_t)(now - view_fadestart) * 255 / VIEW_FADE_MS;
    view_alpha = a > 254 ? 255 : (int)a;
    if (view_alpha == 255) view_fade = 0;
  }
  if (!main_foreground) return;
  view_move(view_speed[0], view_speed[1]);
  view_render(&view_maps, now / 1000.0, view_alpha);
  if (!main_capture) {
    SDL_Rect all{0, 0, main_win_w, main_win_h};
    chooser_render(&all);
    view_visible();
    hud_drawalert();
  }
  hud_render();
}

void view_useitem(int object, int slot) {
  if (world.user.empty() || !world_object(object)) return;
  int entry = slot >= 0 && slot < (int)state_belt.size() ? state_belt[(size_t)slot] : -1;
  printf("use item %u.%04x belt index %d\n", 1u, (unsigned)object, entry);
  fflush(stdout);
}

void view_dlgstart(int d, int *flag, int32_t *ctx) {
  if (d < 0 || d >= world.numdlg) return;
  // Off the main thread the flag is set now and the dialog starts with the
  // next frame.
  if (effectq_defer({.kind = EFFECT_DIALOG, .a = d, .wait = flag, .regs = ctx})) return;
  std::lock_guard<std::recursive_mutex> l(state_lock);
  // A dialog replacing another releases the script that waited on it.
  if (view_dlgflag && view_dlgflag != flag) set_wait(view_dlgflag, 0);
  view_dialog = d;
  view_dlgflag = flag;
  set_wait(flag, 1);
  view_dlgctx = ctx;
}

void view_dlgend() {
  std::lock_guard<std::recursive_mutex> l(state_lock);
  view_dialog = -1;
  set_wait(view_dlgflag, 0);
  view_dlgflag = nullptr;
  view_dlgctx = nullptr;
}

int view_dlgkey() {
  if (main_event.type == SDL_KEYDOWN) osk_enabled &= ~1;
  return 1;
}

int view_visible() { return main_foreground; }
