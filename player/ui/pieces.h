// Internal to the toolkit: theme pieces (frame 0 of direction 0 of a theme
// element) measured and painted into a pixel buffer.
#pragma once

#include <cstdint>

#include "sprite.h"
#include "world.h"

inline const world_sprite_t *ui_piece(int e) {
  if (e < 0 || e >= WORLD_THEME_ELEMENTS) return nullptr;
  const world_sprref_t &r = world.theme[(size_t)e];
  return spr_get(r.cat, r.idx, 0);
}
inline int ui_piece_w(int e) {
  const world_sprite_t *s = ui_piece(e);
  return s ? s->w : 0;
}
inline int ui_piece_h(int e) {
  const world_sprite_t *s = ui_piece(e);
  return s ? s->h : 0;
}

// A pixel buffer being painted.
struct ui_canvas {
  uint32_t *px;
  int W, H, pitch;
  // Piece e at (x, y) at its own size.
  void piece(int e, int x, int y) const {
    if (const world_sprite_t *s = ui_piece(e)) spr_blit(px, W, H, pitch, x, y, s->w, s->h, s, 0, nullptr);
  }
  // Piece e repeated over aw x ah (ah below 1: its own height); nothing
  // for an empty width.
  void stretch(int e, int x, int y, int aw, int ah = 0) const {
    const world_sprite_t *s = ui_piece(e);
    if (s && aw > 0) spr_blit(px, W, H, pitch, x, y, aw, ah > 0 ? ah : s->h, s, 0, nullptr);
  }
};
