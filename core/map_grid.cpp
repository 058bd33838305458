// The 3 x 3 neighbourhood of loaded maps: loading a centre with its
// neighbours, moving the grid across a map edge, and tile offsets between
// positions on different maps of the grid.
#include <algorithm>
#include <cstdio>

#include "map.h"
#include "platform.h"

namespace {

constexpr int NET_MAPREQ = 10;  // wire type of a map request

// Neighbour index -> slot, per map kind.
constexpr int8_t nbr_slot[4][6] = {
    {7, 3, 1, 5, -1, -1},
    {7, 3, 1, 5, -1, -1},
    {6, 3, 0, 2, 5, 8},
    {7, 6, 0, 1, 2, 8},
};

// Slot -> offset on the centre map in half-map units: +-2 is a whole map
// size s, +-1 is s / 2 (the hexagonal kinds stagger their corner maps).
constexpr int8_t slot_off[3][9][2] = {
    {{-2, -2}, {0, -2}, {2, -2}, {-2, 0}, {0, 0}, {2, 0}, {-2, 2}, {0, 2}, {2, 2}},  // kinds 0, 1
    {{-1, -2}, {0, -2}, {1, -2}, {-2, 0}, {0, 0}, {2, 0}, {-1, 2}, {0, 2}, {1, 2}},  // kind 2
    {{-2, -1}, {0, -2}, {2, -1}, {-2, 0}, {0, 0}, {2, 0}, {-2, 1}, {0, 2}, {2, 1}},  // kind 3
};

int64_t in_tiles(int unit, int64_t s) { return unit == 2 || unit == -2 ? unit / 2 * s : unit * (s / 2); }

void set_far(int *dx, int *dy) { *dx = *dy = MAP_FAR; }

int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

int map_nbr_slot(int kind, int i) {
  if (kind < 0 || kind > 3 || i < 0 || i > 5) return -1;
  return nbr_slot[kind][i];
}

void map_delta(const map_grid_t *grid, const map_pos_t *a, const map_pos_t *b, int *dx, int *dy) {
  if (!dx || !dy) return;
  *dx = *dy = 0;
  if (!grid || !a || !b) return;
  int ca = 0, ra = 0, cb = 0, rb = 0;
  map_from_screen(a->x, a->y, &ca, &ra);
  map_from_screen(b->x, b->y, &cb, &rb);
  int64_t ddx = (int64_t)cb - ca, ddy = (int64_t)rb - ra;
  if (a->map != b->map) {
    const map_t *centre = grid->slot[4];
    int kind = world.mapkind;
    if (!centre || centre->index != a->map || kind < 0 || kind > 3) return set_far(dx, dy);
    static constexpr int order[8] = {0, 1, 2, 3, 5, 6, 7, 8};
    int found = -1;
    for (int slot : order)
      if (grid->slot[slot] && grid->slot[slot]->index == b->map) {
        found = slot;
        break;
      }
    // A map outside the grid is far away, not at the plain in-map difference.
    if (found < 0) return set_far(dx, dy);
    const int8_t *u = slot_off[kind < 2 ? 0 : kind - 1][found];
    ddx += in_tiles(u[0], world.mapsize);
    ddy += in_tiles(u[1], world.mapsize);
  }
  *dx = (int32_t)ddx;
  *dy = (int32_t)ddy;
}

void map_load(map_grid_t *grid, int slot, int m) {
  if (!grid || slot < 0 || slot > 8 || m < 0 || m >= world.nummap) return;
  if (grid->slot[slot] && grid->slot[slot]->index == m) return;
  if (slot == 4) map_free_grid(grid);
  // A network game asks the server; the client places the map on arrival.
  if (world.header.magic[0] != '#') {
    uint8_t body[4];
    wr_le(body, (uint32_t)m, 4);
    client_send(NET_MAPREQ, body, 4);
    return;
  }
  map_free(grid->slot[slot]);
  map_t *map = grid->slot[slot] = map_read(m);
  if (!map) {
    if (main_verbose >= 1) printf("orvp: unable to load map id %u pos %u\r\n", (unsigned)m, (unsigned)slot);
    return;
  }
  int kind = world.mapkind;
  if (slot == 4) {
    int32_t nbr[6];
    std::copy(map->nbr, map->nbr + 6, nbr);
    for (int i = 0; i < 6; i++)
      if (map_nbr_slot(kind, i) >= 0) map_load(grid, map_nbr_slot(kind, i), nbr[i]);
  }
  // The corners come from the north and south maps' own neighbours.
  if ((kind == MAP_KIND_ORTHO || kind == MAP_KIND_ISO) && (slot == 1 || slot == 7)) {
    int west = map->nbr[MAP_WEST], east = map->nbr[MAP_EAST];
    map_load(grid, slot - 1, west);
    map_load(grid, slot + 1, east);
  }
}

void map_free_grid(map_grid_t *grid) {
  if (!grid) return;
  for (map_t *&m : grid->slot) {
    map_free(m);
    m = nullptr;
  }
}

void map_shift(map_grid_t *grid, int sx, int sy) {
  sx = sign(sx);
  sy = sign(sy);
  if (!grid || (!sx && !sy)) return;
  // Only the maps move: the camera and pictures belong to the view.
  map_t *moved[9] = {};
  for (int slot = 0; slot < 9; slot++) {
    int c = slot % 3 - sx, r = slot / 3 - sy;
    if (c >= 0 && c < 3 && r >= 0 && r < 3)
      moved[c + 3 * r] = grid->slot[slot];
    else
      map_free(grid->slot[slot]);
  }
  std::copy(moved, moved + 9, grid->slot);
  if (!grid->slot[4]) return;
  int32_t nbr[4];
  std::copy(grid->slot[4]->nbr, grid->slot[4]->nbr + 4, nbr);
  // South before west before north before east: a diagonal move loads its
  // row (with the corners) and its column in the same order as a centre load.
  if (sy > 0) map_load(grid, 7, nbr[MAP_SOUTH]);
  if (sx < 0) map_load(grid, 3, nbr[MAP_WEST]);
  if (sy < 0) map_load(grid, 1, nbr[MAP_NORTH]);
  if (sx > 0) map_load(grid, 5, nbr[MAP_EAST]);
}
