// The glyph cache: 17 planes of two-level tables, filled on demand.
#include <cstdlib>

#include "font_int.h"

// Frees bottom up, since each level holds the only pointers used here to reach the next: cover,
// glyph, 256-entry table, plane. Planes are nulled, so a second flush finds nothing to free.
void qgf_flush(qgf_t *ctx) {
  if (!ctx) return;
  for (auto &plane : ctx->cache) {
    if (!plane) continue;
    for (int hi = 0; hi < 256; hi++) {
      if (!plane[hi]) continue;
      for (int lo = 0; lo < 256; lo++) {
        if (!plane[hi][lo]) continue;
        free(plane[hi][lo]->cover);
        free(plane[hi][lo]);
      }
      free(plane[hi]);
    }
    free(plane);
    plane = nullptr;
  }
  // May point at a glyph just freed, so it must not outlive the tables.
  ctx->cur_glyph = nullptr;
  ctx->cover_bytes = 0;
}

size_t qgf_cache_bytes(const qgf_t *ctx) {
  if (!ctx) return 0;
  size_t n = ctx->cover_bytes;
  for (auto *plane : ctx->cache) {
    if (!plane) continue;
    // Tables count in full however few entries are set: 256 pointers, 2048 bytes where a pointer
    // takes 8.
    n += 256 * sizeof *plane;
    for (int hi = 0; hi < 256; hi++) {
      if (!plane[hi]) continue;
      n += 256 * sizeof *plane[hi];
      for (int lo = 0; lo < 256; lo++)
        if (const qgf_glyph_t *g = plane[hi][lo]) n += sizeof(qgf_glyph_t) + (size_t)g->pitch * g->height;
    }
  }
  return n;
}
