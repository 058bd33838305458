// What the font library's own files share: the checked view of one font and
// the character-table walk with its index.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "qgf.h"

constexpr uint32_t QGF_NPAGES = (QGF_MAXCP + 1) >> 12;  // index pages of 4096 code points

// A position of the character-table walk: the byte it reads next and the
// code point it stands at. pos 0 is never a table position (the table lies
// past the header), so it marks "none".
struct qgf_walk_t {
  uint32_t pos = 0;
  uint32_t cp = 0;
};

struct qgf_lig_t {
  const char *text;  // inside the font, NUL-terminated before its end magic
  uint32_t len;
  uint32_t cp;  // U+F000 + its table index
};

struct qgf_font_t {
  const uint8_t *data = nullptr;
  uint32_t size = 0;  // checked against the caller's length
  uint32_t end = 0;   // the end magic: every table stops before it
  uint8_t type = 0, family = 0, height = 0, baseline = 0, underline = 0;
  uint32_t frags = 0, chars = 0, ligs = 0, kern = 0, cmap = 0;
  std::vector<qgf_lig_t> ligatures;  // non-empty strings, in table order
  // Walk positions sampled every 16 code points, only for pages that hold a
  // record, so a look-up reads at most 16 table steps.
  std::array<std::unique_ptr<qgf_walk_t[]>, QGF_NPAGES> index;
};

// Checks a "QGF2" font of at most len bytes and builds its view and index.
// QGF_OK, QGF_ERR_FORMAT or QGF_ERR_ALLOC; *out is new'd on success.
int qgf_font_open(const uint8_t *data, size_t len, qgf_font_t **out);

// The record of code point c, or none.
const uint8_t *qgf_font_record(const qgf_font_t *f, uint32_t c);

// Byte length of the record at pos (6 + n references), or 0 when it does
// not end before the end magic.
uint32_t qgf_record_len(const qgf_font_t *f, uint32_t pos);
inline int qgf_ref_size(const uint8_t *rec) { return rec[0] & 0x40 ? 6 : 5; }
// Fragment offset of reference i of a record (colour commands excluded by
// the caller).
inline uint32_t qgf_ref_offset(const uint8_t *rec, int i) {
  const uint8_t *r = rec + 6 + i * qgf_ref_size(rec);
  uint32_t off = r[2] | r[3] << 8 | (uint32_t)r[4] << 16;
  if (qgf_ref_size(rec) == 6) off |= (uint32_t)r[5] << 24;
  return off;
}
inline bool qgf_ref_is_colour(const uint8_t *rec, int i) {
  const uint8_t *r = rec + 6 + i * qgf_ref_size(rec);
  return r[0] == 0xFF && r[1] == 0xFF;
}

// What the filter keeps of a cached glyph so that drawing it again in an
// opaque foreground needs neither the canvas nor a division per sample.
// The box's rows are lists of runs, one after the other: a byte below 0x40
// skips (b + 1) pixels that are not written, 0x40-0x7F paints
// ((b & 0x3F) + 1) pixels all in the foreground, and b from 0x80 is
// followed by ((b & 0x7F) + 1) mix indexes, one per pixel. A mix holds the
// sample weights of the pixel's ink and clear part, the alpha its coverage
// gives (in the top byte of ink_alpha), and the reciprocal r of the pixel's
// total weight t: with r = 2^QGF_RECIP_SHIFT / t + 1 and t below 2^23,
// (n x r) >> QGF_RECIP_SHIFT is exactly n / t for every n up to 255 t, so a
// channel is ((bg x clear + fg x ink) x r) >> QGF_RECIP_SHIFT.
struct qgf_mix_t {
  uint64_t recip;
  uint32_t ink_alpha, clear;
};
constexpr int QGF_RECIP_SHIFT = 54;
struct qgf_cover_t {
  int32_t W, s;  // the box it was made for
  bool usable;   // false: the glyph has colours, or is too large; filter it
  int32_t nmix;
  qgf_mix_t *mix;
  uint8_t *runs;
};
constexpr int QGF_MAXMIX = 256;
constexpr int32_t QGF_COVER_BOX = 65536;       // largest box kept, in pixels
constexpr size_t QGF_COVER_BUDGET = 4u << 20;  // coverage bytes one context keeps

// Closes the current contour back to its move point, outside the filters of
// qgf_addpoint.
void qgf_contour_close(qgf_t *ctx);

// Canvas of code point c for ctx->cur_font and ctx->cur_rec at output height
// s, from the cache or drawn: sets ctx->cur_glyph. QGF_OK, QGF_ERR_SIZE or
// QGF_ERR_ALLOC.
int qgf_raster(qgf_t *ctx, uint32_t c, int s);
