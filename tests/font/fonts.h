// Small fonts made with the writer, shared by the font tests, and a context
// that frees itself.
#pragma once

#include <cstring>
#include <memory>

#include "qgf.h"
#include "qgf_writer.h"

// A zeroed context on the heap (it holds a 62 KB canvas), freed at scope end.
struct ctx_t {
  std::unique_ptr<qgf_t> p{new qgf_t{}};
  ~ctx_t() { qgf_free(p.get()); }
  qgf_t *operator->() { return p.get(); }
  operator qgf_t *() { return p.get(); }
};

inline int load(qgf_t *ctx, const qw::bytes &b) { return qgf_load(ctx, b.data(), b.size()); }

// A bitmap glyph box of w x h with the art placed at (0, 0), advance w.
inline qw::glyph art_glyph(qw::font &f, const std::vector<std::string> &art, uint8_t w, uint8_t h) {
  qw::glyph g;
  g.w = g.adv_x = w;
  g.h = h;
  g.refs = {qw::at(0, 0, f.frag(qw::bitmap_art(art)))};
  return g;
}

// A family-3 bitmap font of height 16, baseline 14: 'A' a 6x8 block on rows
// 6-13, 'g' with a descender, and the given name.
inline qw::font bitmap_font(const std::string &name = "Bitmap") {
  qw::font f;
  f.family = 3;
  f.height = 16;
  f.baseline = 14;
  f.underline = 14;
  f.strings = {name, "family", "style"};
  qw::glyph a;
  a.w = a.adv_x = 8;
  a.h = 16;
  a.refs = {qw::at(0, 6, f.frag(qw::bitmap_art(std::vector<std::string>(8, ".######."))))};
  f.glyphs['A'] = a;
  qw::glyph g;
  g.w = g.adv_x = 8;
  g.h = 16;
  g.refs = {qw::at(0, 8, f.frag(qw::bitmap_art({".####...", "#....#..", "#....#..", "#....#..", ".#####..",
                                                 ".....#..", ".....#..", ".####..."})))};
  f.glyphs['g'] = g;
  qw::glyph space;
  space.w = space.adv_x = 8;
  space.h = 16;
  f.glyphs[' '] = space;
  return f;
}
