// The game view: the maps around the local player under a camera, walking
// with the arrow keys across map edges, teleports, the fades into and out of
// cutscenes, the start script and timers, and the dialog hooks; and the map
// renderer that draws a grid of maps. Main thread; the entry points that
// scripts reach (view_teleport, view_dlgstart) queue themselves when called
// from another thread.
#pragma once

#include <cstdint>

#include "map.h"
#include "platform.h"

constexpr uint32_t VIEW_FADE_MS = 500;
constexpr int VIEW_STEP = 10;  // walking speed, pixels a frame

extern map_grid_t view_maps;  // the game view's grid; view_grid() points at it
extern int view_alpha;        // 0..255, 255 fully visible
extern int view_fade;         // -1 fading out, 1 fading in, 0 none
extern uint32_t view_fadestart;
extern int view_speed[2];  // dx, dy: -10, 0 or 10
extern int view_dialog;    // running dialog, -1 none
extern int *view_dlgflag;  // the waiting script's done-flag, or none
extern int32_t *view_dlgctx;

void view_init();
void view_exit();
void view_fadeout();
void view_fadein();
void view_enter();
void view_leave();
void view_move(int dx, int dy);
void view_frame();
// 0 ends the program.
int view_event();
void view_draw();
void view_useitem(int object, int slot);
void view_dlgend();
int view_dlgkey();
int view_visible();
// The enter step of the game screen: the HUD, then the centre map's title
// banner again, which building the HUD has just destroyed.
void view_hudinit();

// --- Map renderer (render.cpp) ---------------------------------------------

// Draws the grid around its camera: parallax behind, the tile layers of the
// nine maps, parallax in front. The scene time does not change the picture.
void view_render(map_grid_t *grid, double time, int alpha);
void view_parallax(map_grid_t *grid, int pass, int alpha);
void view_tile(map_grid_t *grid, int layer, int slot, int offset, int col, int row, int x, int y, int alpha);

// What the last view_render did: tiles looked at, in all layers.
struct view_stats_t {
  int64_t visited = 0;
  int64_t hidden = 0;  // tiles left out under an opaque tile above
};
extern view_stats_t view_stats;
// A test switch: false visits every tile of the neighbourhood, as if the
// window had no edges.
extern bool view_cull;
// A test switch: false draws the tiles an opaque tile above hides, and the
// pictures behind a window the tiles cover.
extern bool view_occlude;
