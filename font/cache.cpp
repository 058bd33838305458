// The glyph cache: 17 planes of two-level tables, filled on demand.
#include <cstdlib>

#include "font_int.h"

void qgf_flush(qgf_t *ctx) {
  if (!ctx) return;
  for (auto &plane : ctx->cache) {
    if (!plane) continue;
    for (int hi = 0; hi < 256; hi++) {
      if (!plane[hi]) continue;
      for (int lo = 0; lo < 256; lo++) free(plane[hi][lo]);
      free(plane[hi]);
    }
    free(plane);
    plane = nullptr;
  }
  ctx->cur_glyph = nullptr;
}
