// Contour points: the point list and the flattening of curves into it.
#include <cstdlib>

#include "font_int.h"

namespace {

// Room for two more values; the list grows 512 values at a time. When it
// cannot grow it is emptied and left without room.
bool point_room(qgf_t *ctx) {
  // Both counters are in values, not points; a point takes two.
  if (ctx->npoints + 2 <= ctx->maxpoints) return true;
  auto *grown = static_cast<int32_t *>(realloc(ctx->points, (ctx->maxpoints + 512) * sizeof(int32_t)));
  if (!grown) {
    // A failed realloc leaves the old block allocated, so it is freed here.
    free(ctx->points);
    ctx->points = nullptr;
    ctx->npoints = ctx->maxpoints = 0;
    return false;
  }
  ctx->points = grown;
  ctx->maxpoints += 512;
  return true;
}

void push(qgf_t *ctx, int x, int y) {
  ctx->points[ctx->npoints++] = x;
  ctx->points[ctx->npoints++] = y;
}

}  // namespace

void qgf_contour_close(qgf_t *ctx) {
  // A contour already back at its start needs no closing point.
  if (ctx->move_x == ctx->last_x && ctx->move_y == ctx->last_y) return;
  if (point_room(ctx)) push(ctx, ctx->move_x, ctx->move_y);
}

void qgf_addpoint(qgf_t *ctx, int w16, int h16, int x, int y) {
  if (x < 0 || y < 0 || x >= w16 || y >= h16) return;
  // Drops a point that rounds to the same 16-unit cell as the last one kept: 23 gives 1, 24 gives
  // 2. Dropped points leave last_x and last_y alone, so small steps add up until they cross a
  // cell.
  if ((ctx->last_x + 8) >> 4 == (x + 8) >> 4 && (ctx->last_y + 8) >> 4 == (y + 8) >> 4) return;
  if (!point_room(ctx)) return;
  // The start point goes in only with the first kept point, so room is needed twice.
  if (!ctx->npoints) {
    push(ctx, ctx->move_x, ctx->move_y);
    if (!point_room(ctx)) return;
  }
  push(ctx, x, y);
  ctx->last_x = x;
  ctx->last_y = y;
}

void qgf_bezier(qgf_t *ctx, int w16, int h16, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                int depth) {
  // Splits at the midpoint through depths 0 to 3, giving at most 16 pieces, first half first to
  // keep path order. A curve whose ends coincide at depth 0 adds nothing.
  if (depth <= 3 && (x0 != x3 || y0 != y3)) {
    auto mid = [](int a, int b) { return a + (b - a) / 2; };
    int x01 = mid(x0, x1), y01 = mid(y0, y1), x12 = mid(x1, x2), y12 = mid(y1, y2);
    int x23 = mid(x2, x3), y23 = mid(y2, y3);
    int x012 = mid(x01, x12), y012 = mid(y01, y12), x123 = mid(x12, x23), y123 = mid(y12, y23);
    int x0123 = mid(x012, x123), y0123 = mid(y012, y123);
    qgf_bezier(ctx, w16, h16, x0, y0, x01, y01, x012, y012, x0123, y0123, depth + 1);
    qgf_bezier(ctx, w16, h16, x0123, y0123, x123, y123, x23, y23, x3, y3, depth + 1);
  }
  // After a split the second half has already offered this end point, so qgf_addpoint drops the
  // repeat.
  if (depth > 0) qgf_addpoint(ctx, w16, h16, x3, y3);
}
