// Placeholder until text rendering lands: no glyph is drawn or measured.
#include "font_int.h"

int qgf_render(qgf_t *ctx, qgf_buf_t *, const char *text) {
  if (!ctx || !text) return QGF_ERR_INPUT;
  return *text ? QGF_ERR_NOFACE : 0;
}

int qgf_bbox(qgf_t *ctx, const char *text, int *width, int *height, int *left, int *top) {
  for (int *o : {width, height, left, top})
    if (o) *o = 0;
  if (!ctx || !text) return QGF_ERR_INPUT;
  return *text ? QGF_ERR_NOFACE : QGF_OK;
}
