/*
 * Turns in-memory descriptions of the UI theme, title, HUD, alerts and credits into section
 * bodies. Each encoder starts with an empty buffer and appends fields one after another, so the
 * order of its statements is the binary layout and moving a line changes the format. The encoders
 * share no state and can be called in any order.
 */
#include "presentation.h"

namespace gf::ui {

namespace {

void put_font(bytes &b, const font &f) { put_fontref(b, f.style, f.size, f.name); }

}  // namespace

bytes theme_body(const theme &t) {
  bytes b;
  put(b, t.colours.size(), 1);
  for (uint32_t c : t.colours) put(b, c, 4);
  put(b, t.fonts.size(), 1);
  for (const themefont &f : t.fonts) {
    put_font(b, f.fnt);
    // The cast carries a negative offset as its 16-bit two's complement pattern: -1 is passed as
    // 0xFFFF.
    put(b, (uint16_t)f.offset, 2);
  }
  put(b, t.sounds.size(), 1);
  for (uint32_t s : t.sounds) put(b, s, 3);
  // Unlike the three lists above, the sprites get no count, so a sprite is identified by its
  // position alone.
  for (sprref s : t.sprites) put_sprref(b, s);
  return b;
}

bytes title_body(const title &t) {
  bytes b;
  put(b, t.intro, 3);
  put(b, t.music, 3);
  put(b, t.movie, 3);
  put_sprref(b, t.background);
  put(b, t.layers.size(), 1);
  for (const layer &l : t.layers) {
    put(b, (uint16_t)l.dx, 2);
    put(b, (uint16_t)l.dy, 2);
    put(b, l.interval, 2);
    put_sprref(b, l.image);
  }
  put_sprref(b, t.logo);
  put(b, t.flags, 1);
  put(b, t.text_colour, 4);
  put(b, t.shadow_colour, 4);
  put_font(b, t.gametitle);
  put(b, t.weblink, 3);
  put(b, (uint16_t)t.gametitle_offset, 2);
  put_font(b, t.menu);
  put(b, t.buttons.size(), 1);
  for (const button &s : t.buttons) {
    put(b, s.colour, 4);
    for (sprref r : {s.left, s.middle, s.right}) put_sprref(b, r);
  }
  put(b, t.radar_outline, 4);
  put(b, t.radar_spoke, 4);
  return b;
}

bytes hud_body(const hud &h) {
  bytes b;
  // Sprites and bytes interleave, which is why both arrays are written in slices: sprites 0-3,
  // bytes 0-7, sprites 4-7, bytes 8-11, the font, then sprites 8-10.
  for (int i = 0; i < 4; i++) put_sprref(b, h.sprites[i]);
  for (int i = 0; i < 8; i++) put(b, h.bytes[i], 1);
  for (int i = 4; i < 8; i++) put_sprref(b, h.sprites[i]);
  for (int i = 8; i < 12; i++) put(b, h.bytes[i], 1);
  put_font(b, h.fnt);
  for (int i = 8; i < 11; i++) put_sprref(b, h.sprites[i]);
  put(b, h.entries.size(), 1);
  for (const hudentry &e : h.entries) {
    put(b, e.kind, 1);
    put(b, e.x, 2);
    put(b, e.y, 2);
    put(b, e.value_attr, 3);
    put(b, e.max_attr, 3);
    put_sprref(b, e.bar);
    put_sprref(b, e.background);
  }
  return b;
}

bytes hudval_body(const std::vector<uint16_t> &values) {
  bytes b;
  // No count is written, so an empty list gives an empty body.
  for (uint16_t v : values) put(b, v, 2);
  return b;
}

bytes alerts_body(const alerts &a) {
  bytes b;
  put_font(b, a.fnt);
  put(b, a.duration, 2);
  put(b, a.grow, 2);
  put(b, a.fadeout, 2);
  put(b, a.list.size(), 1);
  for (const alert &e : a.list) {
    put(b, e.colour, 4);
    put(b, e.sound, 3);
    put_num(b, e.text);
  }
  return b;
}

bytes credits_body(const credits &c) {
  bytes b;
  put(b, c.music, 3);
  put_sprref(b, c.background);
  put(b, c.heading_colour, 4);
  put_font(b, c.heading);
  put(b, c.name_colour, 4);
  put_font(b, c.name);
  for (const group &g : c.groups) {
    put(b, g.letter, 1);
    // An override changes only this number; the names are still written in full. A count of 5 over
    // two names announces three that are not there.
    put(b, g.count.value_or((uint16_t)g.names.size()), 2);
    for (uint32_t n : g.names) put(b, n, 3);
  }
  return b;
}

}  // namespace gf::ui
