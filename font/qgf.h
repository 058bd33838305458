// The font library: QGF fonts (one font, a collection, or either inside one
// gzip member), face selection, text rendering and measuring into 32-bit
// pixels, the glyph rasteriser with its cache, and the small writer of the
// built-in UI font. No SDL; every font is outside input and is read only
// within the length its caller gives.
#pragma once

#include <cstddef>
#include <cstdint>

// Results: 0 or one of these.
enum {
  QGF_OK = 0,
  QGF_ERR_ALLOC = -1,
  QGF_ERR_FORMAT = -2,
  QGF_ERR_NOFACE = -3,
  QGF_ERR_INPUT = -4,
  QGF_ERR_STYLE = -5,
  QGF_ERR_SIZE = -6,
  QGF_ERR_NOGLYPH = -7,
};
// The fixed text of a result ("Memory allocation error" ...); "" for 0 and
// for values that are no result.
const char *qgf_error_text(int code);

// Style bits of qgf_select.
enum {
  QGF_BOLD = 0x1,
  QGF_ITALIC = 0x2,
  QGF_UNDERLINE = 0x10,
  QGF_STRIKE = 0x20,
  QGF_NOAA = 0x40,
  QGF_NOKERN = 0x80,
  QGF_NODEFGLYPH = 0x100,
  QGF_NOCACHE = 0x200,
  QGF_RTL = 0x800,
  QGF_ABSSIZE = 0x1000,
  QGF_NOSMOOTH = 0x2000,  // refused by qgf_select (outside QGF_STYLE_MASK)
  QGF_KEEPALPHA = 0x4000,
};
constexpr int QGF_STYLE_MASK = 0x5FFF;

// Families 0 to 4 come from the font's type byte; these two are the other
// values qgf_select takes.
constexpr int QGF_FAMILY_BYNAME = 254;
constexpr int QGF_FAMILY_ANY = 255;
constexpr int QGF_NFAMILIES = 5;

// Bounds of the format and of the rasteriser.
constexpr uint32_t QGF_MAXCP = 0x10FFFF;
constexpr uint32_t QGF_LIGATURE_BASE = 0xF000;  // ligature i is U+F000 + i
constexpr size_t QGF_SCRATCH = 62720;           // canvas bytes; p x h must stay below
constexpr uint32_t QGF_INFLATE_CAP = 64u << 20; // largest declared inflated size
constexpr int QGF_MAXDEPTH = 8;                 // collections nested inside collections

// What the filter keeps of a cached canvas. Opaque to callers.
struct qgf_cover_t;

// A glyph canvas: one byte per pixel, 0xFF transparent, 0xFE foreground,
// other values colour-map indices. pixels points at pitch x height bytes.
struct qgf_glyph_t {
  uint16_t pitch;
  uint8_t height;
  uint8_t left;
  uint8_t adv_x;
  uint8_t adv_y;
  uint8_t baseline;
  uint8_t *pixels;
  qgf_cover_t *cover;  // none until a cached canvas is first drawn
};

// A loaded font: its bytes (read in place, never copied) and the look-up
// index the library builds beside them. Opaque to callers.
struct qgf_font_t;

// A font context. Its owner zero-initialises it (`qgf_t ctx{}`, memset or
// calloc all work: it holds no constructed members) and ends it with
// qgf_free. Callers read `size` and may set or clear QGF_KEEPALPHA in
// `style` between calls; every other field is the library's.
struct qgf_t {
  qgf_font_t **fonts[QGF_NFAMILIES];  // per family, in load order
  qgf_font_t *byname_font;
  qgf_font_t *cur_font;
  qgf_glyph_t scratch;  // canvas used under QGF_NOCACHE
  uint8_t scratch_pixels[QGF_SCRATCH];
  qgf_glyph_t *cur_glyph;
  qgf_glyph_t ***cache[17];  // [c >> 16][(c >> 8) & 0xFF][c & 0xFF]
  int32_t *points;           // contour points, x and y alternating, 1/16 px
  uint8_t **inflated;        // buffers inflated from gzip members
  const uint8_t *cur_rec;
  int32_t ninflated;
  int32_t npoints, maxpoints;
  int32_t origin_x, origin_y;
  int32_t advance;
  int32_t move_x, move_y;
  int32_t last_x, last_y;
  int32_t nfonts[QGF_NFAMILIES];
  int32_t family;
  int32_t style;
  int32_t size;  // selected pixel size, 0 before the first selection
  int32_t line_height;
  size_t cover_bytes;  // kept beside the cached canvases, at most a budget
};

// A render destination. Colours carry red in bits 0-7 and alpha in 24-31;
// a negative width means the pixels hold red in bits 16-23 instead.
struct qgf_buf_t {
  uint32_t *pixels;  // none: measure only
  int32_t width;
  int32_t height;
  uint16_t pitch;  // bytes per row
  int32_t pen_x;
  int32_t pen_y;  // on the baseline
  uint32_t fg_color;
  uint32_t bg_color;  // 0: blend onto what is there
};

// Decodes one UTF-8 sequence at *text and moves *text past it. The lead byte
// alone decides the length; 0xF8-0xFF give 0. A sequence cut short by the
// terminating NUL gives U+FFFD and leaves *text on the NUL.
uint32_t qgf_utf8(const char **text);

// Record of the character (or ligature) at the start of text in one font, or
// none. *consumed and *cp are set in both cases (0 for a null or empty text).
const uint8_t *qgf_lookup(const qgf_font_t *font, const char *text, int *consumed, uint32_t *cp);

// Loads a font, collection or gzip member of len bytes. Plain fonts are kept
// by pointer: data must outlive qgf_free. Inflated ones belong to ctx.
int qgf_load(qgf_t *ctx, const void *data, size_t len);
void qgf_free(qgf_t *ctx);
int qgf_select(qgf_t *ctx, int family, const char *name, int style, int size);

// Raw deflate stream of len bytes into a new malloc'd buffer that must start
// with "QGF" and be exactly the size its bytes 4-7 declare (at most
// QGF_INFLATE_CAP); *out_len gets the buffer's size. None on any fault.
uint8_t *qgf_inflate(const void *stream, size_t len, size_t *out_len);

// Draws one character of text and moves the pen; returns the bytes it took,
// 0 at the end of the text, or an error. A null buf only rasterises.
int qgf_render(qgf_t *ctx, qgf_buf_t *buf, const char *text);
// Measures a one-line text; any output may be null.
int qgf_bbox(qgf_t *ctx, const char *text, int *width, int *height, int *left, int *top);

// Empties the glyph cache and forgets the current glyph.
void qgf_flush(qgf_t *ctx);
// Bytes the glyph cache holds: its tables, canvases and what the filter
// keeps of them (allocator overhead aside).
size_t qgf_cache_bytes(const qgf_t *ctx);
// Contour point and curve flattening of the rasteriser (coordinates in 1/16
// canvas pixels; w16, h16 the canvas size in the same units).
void qgf_addpoint(qgf_t *ctx, int w16, int h16, int x, int y);
void qgf_bezier(qgf_t *ctx, int w16, int h16, int x0, int y0, int x1, int y1, int x2, int y2, int x3, int y3,
                int depth);

// The simple writer: unscaled bitmap glyphs of main_uifont into qgf_dst.
// Callers set every field of qgf_dst first. Width 0 stands for pitch / 4;
// the height must be set (0 is refused with QGF_ERR_INPUT), so no write ever
// leaves the caller's buffer.
extern qgf_buf_t qgf_dst;
extern const uint8_t *main_uifont;  // the inflated built-in UI font, set at start-up
extern size_t main_uifont_len;      // its length in bytes
int qgf_putc(uint32_t cp);
