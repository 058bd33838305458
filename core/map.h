// Maps: the decoded map record, the map asset reader, the derived map
// geometry with tile/pixel conversions, and the 3 x 3 neighbourhood of loaded
// maps around a centre map (slot = column + 3 x row, row 0 north, column 0
// west, slot 4 the centre).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "world.h"

enum { MAP_KIND_ORTHO = 0, MAP_KIND_ISO = 1, MAP_KIND_HEXV = 2, MAP_KIND_HEXH = 3 };

constexpr int MAP_LAYERS = 11;
constexpr size_t MAP_HEAD = 34;  // fixed head of an inflated map asset
constexpr uint16_t MAP_EMPTY = 0xFFFF;
// Neighbour order of the four-neighbour kinds.
enum { MAP_SOUTH = 0, MAP_WEST = 1, MAP_NORTH = 2, MAP_EAST = 3 };
// The largest inflated asset the layout can describe (255 layers, 255 paths
// of 65535 points, a u24 of tile data); anything longer is refused unread.
constexpr size_t MAP_ASSET_MAX = MAP_HEAD + 255 * 10 + 255 * (3 + 4 * 65535) + 0xFFFFFF;
// Tile delta between entities that are not near each other.
constexpr int32_t MAP_FAR = 0x7FFFFFFF;

struct map_parallax_t {
  uint8_t pass = 0;  // 1 behind the tiles, 0 in front
  int8_t speedx = 0, camx = 0, speedy = 0, camy = 0;
  int32_t period = 0;  // step period, units of 10 ms
  world_sprref_t image;
  // Kept up to date by the renderer.
  int32_t offx = 0, offy = 0;
  uint32_t last = 0;
  bool operator==(const map_parallax_t &) const = default;
};

// A path: its kind and point count n = xy.size() / 2 (up to 65535), then
// x0, y0, x1, y1, ... in the order of the asset.
struct map_path_t {
  uint8_t kind = 0;
  std::vector<int16_t> xy;
  bool operator==(const map_path_t &) const = default;
};

// One decoded map, owned by whoever holds it; released with map_free.
struct map_t {
  int32_t index = -1;
  int32_t title = -1;  // text index, -1 none
  int32_t nbr[6] = {-1, -1, -1, -1, -1, -1};  // map indices, -1 none
  int32_t property = 0;
  world_sprref_t sprite;
  int32_t music = -1;  // music list index, -1 none
  std::vector<map_parallax_t> parallax;
  std::vector<map_path_t> path;
  // Layer k, row r, column c at k*s*s + r*s + c: world sprite indices (the
  // file's category-0 base in layers 5 and 6, category 1 elsewhere) or
  // MAP_EMPTY. Empty when the asset holds no tile data.
  std::vector<uint16_t> tiles;
  std::vector<uint8_t> flags;  // s*s, zero after decoding
  bool operator==(const map_t &) const = default;
};

// Inflates one stored map asset of map index m and decodes it; none when
// the data is unusable.
map_t *map_decode(const void *data, size_t length, int m);
// Reads map m's asset from its game file and decodes it.
map_t *map_read(int m);
void map_free(map_t *map);

// --- Geometry ----------------------------------------------------------------

// Derived from the world's map kind, tile size tw x th and map size s; every
// halving is taken before the multiplication.
struct map_geom_t {
  int32_t tiles = 0;      // s * s
  int32_t halfw = 0;      // s * (tw / 2)
  int32_t width = 0;      // s * tw
  int32_t halfh = 0;      // s * (th / 2)
  int32_t halftileh = 0;  // th / 2
  int32_t halfsize = 0;   // s / 2
  int32_t halftilew = 0;  // tw / 2
  int32_t height = 0;     // s * th
  bool operator==(const map_geom_t &) const = default;
};
extern map_geom_t map_geom;

void map_init_geom();
// Pixel position of tile (col, row) on its map: the middle of its bottom
// edge (ortho), its top corner (iso).
void map_to_screen(int col, int row, int *x, int *y);
// The tile holding pixel (x, y), truncating towards zero.
void map_from_screen(int x, int y, int *col, int *row);

// --- Neighbourhood -------------------------------------------------------

struct SDL_Texture;

// The maps and, for the player's views, the camera and the centre map's
// parallax pictures (made and destroyed by the view, never by map_*).
struct map_grid_t {
  map_t *slot[9] = {};  // owned
  int32_t cam_x = 0, cam_y = 0;        // pixels on the centre map
  int32_t target_x = 0, target_y = 0;  // the point the camera follows
  int32_t bg_count = 0;
  std::vector<SDL_Texture *> bg_tex;  // one per parallax layer, none where it failed
  std::vector<int32_t> bg_size;       // width, height per layer
  std::vector<uint8_t> bg_opaque;     // per layer: no pixel is see-through
  std::vector<std::vector<uint32_t>> bg_pixels;  // per layer: the texture's pixels, ARGB8888
};

// Where an entity stands: map index and pixel position on that map.
struct map_pos_t {
  int32_t map = -1;
  int32_t x = 0, y = 0;
};

// Slot of neighbour i of the centre map per kind, -1 where the kind has none.
int map_nbr_slot(int kind, int i);

// Tile offset from a to b across the grid; MAP_FAR in both when b is not near.
void map_delta(const map_grid_t *grid, const map_pos_t *a, const map_pos_t *b, int *dx, int *dy);
void map_load(map_grid_t *grid, int slot, int m);
void map_free_grid(map_grid_t *grid);
// Moves the grid by the signs of sx and sy: the map in that direction
// becomes the centre, and the newly exposed edges are loaded.
void map_shift(map_grid_t *grid, int sx, int sy);
