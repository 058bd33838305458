// Painting routines over 32-bit pixel buffers in the ABGR8888 layout (as a
// u32: alpha in the top byte, then blue, green, red). Every routine takes the
// pitch in bytes and, where it clips, the buffer's width and height. None of
// them keeps state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct qgf_t;

// The largest size with the picture's aspect ratio inside the box; 0 x 0
// when any input is 0 or below.
void ui_fit(int boxw, int boxh, int picw, int pich, int *outw, int *outh);

// Recolours src through the palette (eight u32 colours, or none) and puts it
// onto *dst.
void ui_dye(uint32_t *dst, uint32_t src, const uint32_t *palette);

enum {
  UI_TILE_GREY = 1,   // blend a grey version at half the source alpha
  UI_TILE_ALPHA = 2,  // the destination takes the source alpha
};

// Covers the area (x, y, aw, ah) of a W x H destination with the source
// rectangle (sx, sy, sw, sh) repeated; the area is clipped to the buffer.
void ui_tileblit(uint32_t *dst, int W, int H, int pitch, int x, int y, int aw, int ah, const uint32_t *src, int sx,
                 int sy, int sw, int sh, int spitch, int flags);

// One key of the on-screen keyboard: only the first code point of the text
// is drawn.
struct ui_key_t {
  const char *text = nullptr;
  int state = 0;  // 0 normal, 1 focused, 2 the current page's tab
  int press = 0;  // 1 held down, 0 not, -1 disabled
};

// A key cap of w x h at (x, y), its box clipped to the W x H buffer. The label
// goes through qgf_putc: the caller has set the buffer fields of qgf_dst.
void ui_keycap(uint32_t *dst, int W, int H, int pitch, int x, int y, int w, int h, const ui_key_t &key);

// Text in the built-in 4 x 5 digit font: digits, ':' and '?'; blanks and
// other characters only move on by 4 pixels.
void ui_digits(uint32_t *dst, int W, int H, int pitch, int x, int y, uint32_t colour, const char *text);

// UTF-8 text through a font context; a newline goes back to x and one font
// size down.
void ui_text(uint32_t *dst, int W, int H, int pitch, int x, int y, qgf_t *font, uint32_t colour, const char *text);

// The expanded template (name, values: as state_expand takes them) with
// newlines inserted so that no line passes width pixels in the slot's UI
// font; none for an empty template or a width of 15 or less.
std::optional<std::string> ui_wrap(const char *tmpl, int width, int slot, int *lines, const char *name,
                                   const int32_t *values);

// Lines and shapes, clipped to the buffer.
void ui_line(uint32_t *dst, int W, int H, int pitch, int x0, int y0, int x1, int y1, uint32_t colour);
// Filled and blended; the bottom row is not drawn.
void ui_triangle(uint32_t *dst, int W, int H, int pitch, int x0, int y0, int x1, int y1, int x2, int y2,
                 uint32_t colour);
// A box with a light top-left and a dark bottom-right edge; nothing unless it
// lies wholly inside the buffer.
void ui_bevel(uint32_t *dst, int W, int H, int pitch, int x, int y, int w, int h, uint32_t light, uint32_t fill,
              uint32_t dark);
