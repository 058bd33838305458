// Derived map geometry and the conversions between tile and pixel positions
// of the two drawable map kinds. Sizes come from the checked header: tiles
// are 1 to 1023 pixels, maps at most 2^10 tiles a side.
#include <cstdint>

#include "map.h"

map_geom_t map_geom;

namespace {

// Float to int, truncating towards zero; values beyond the range saturate.
int32_t trunc_i32(float v) {
  if (v >= 2147483648.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return (int32_t)v;
}

}  // namespace

void map_init_geom() {
  int64_t s = world.mapsize, tw = world.tilew, th = world.tileh;
  map_geom.tiles = (int32_t)(s * s);
  map_geom.halfw = (int32_t)(s * (tw / 2));
  map_geom.width = (int32_t)(s * tw);
  map_geom.halfh = (int32_t)(s * (th / 2));
  map_geom.halftileh = (int32_t)(th / 2);
  map_geom.halfsize = (int32_t)(s / 2);
  map_geom.halftilew = (int32_t)(tw / 2);
  map_geom.height = (int32_t)(s * th);
}

void map_to_screen(int col, int row, int *x, int *y) {
  if (!x || !y) return;
  int64_t tw = world.tilew, th = world.tileh, s = world.mapsize;
  switch (world.mapkind) {
    case MAP_KIND_ORTHO:
      *x = (int32_t)(col * tw + tw / 2);
      *y = (int32_t)(row * th + th - 1);
      break;
    case MAP_KIND_ISO:
      *x = (int32_t)(((int64_t)col - row) * (tw / 2) + s * (tw / 2));
      *y = (int32_t)(((int64_t)col + row) * (th / 2));
      break;
  }
}

void map_from_screen(int x, int y, int *col, int *row) {
  if (!col || !row) return;
  int64_t tw = world.tilew, th = world.tileh, s = world.mapsize;
  switch (world.mapkind) {
    case MAP_KIND_ORTHO:
      if (tw <= 0 || th <= 0) return;  // a geometry without tiles holds no pixel
      *col = (int32_t)(x / tw);
      *row = (int32_t)(y / th);
      break;
    case MAP_KIND_ISO: {
      // Iso tiles stand 2 x (tw / 2) by 2 x (th / 2) pixels apart, so an odd
      // tile size still maps back onto the tile drawn there.
      int64_t pw = 2 * (tw / 2), ph = 2 * (th / 2);
      if (pw <= 0 || ph <= 0) return;
      float a = (float)y / (float)ph;
      float b = (float)(x - s * (tw / 2)) / (float)pw;
      *col = trunc_i32(a + b);
      *row = trunc_i32(a - b);
      break;
    }
  }
}
