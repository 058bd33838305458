// Prints the font library's figures: outline glyphs rasterised per second at
// 16, 24 and 32 pixels, uncached and cached, beside stb_truetype drawing the
// same outlines (DejaVu Sans converted to contour glyphs); characters per
// second over 1,000-character Latin and CJK lines, bitmap and contour, at
// 16 to 96 pixels, cached and uncached; measuring and qgf_putc rates; glyphs
// rasterised per second by kind and size; the cache's memory after 5,000 CJK
// glyphs; look-ups in a 50,000-record font with the index and with a plain
// walk from U+0000; and the built-in font's load time.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "qgf.h"
#include "qgf_writer.h"
#include "stb_truetype.h"
#include "ttf_outline.h"

// Droid Sans Fallback (fonts-droid-fallback): the CJK outlines.
constexpr const char *CJK_TTF = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

namespace {

// Owns one library context for the length of a scope. The destructor body runs before p is
// destroyed, so qgf_free sees a live qgf_t and the struct itself is deleted afterwards. Benchmarks
// that compare modes make a new one per run, so no cached glyph carries over.
struct ctx_t {
  std::unique_ptr<qgf_t> p{new qgf_t{}};
  ~ctx_t() { qgf_free(p.get()); }
  operator qgf_t *() { return p.get(); }
};

// Encodes one code point in one to three bytes, so c must stay below U+10000, as it does for every
// caller here. U+4E00 gives E4 B8 80.
std::string utf8(uint32_t c) {
  std::string s;
  if (c < 0x80) return std::string(1, (char)c);
  if (c < 0x800) return {(char)(0xC0 | c >> 6), (char)(0x80 | (c & 0x3F))};
  return {(char)(0xE0 | c >> 12), (char)(0x80 | (c >> 6 & 0x3F)), (char)(0x80 | (c & 0x3F))};
}

void bench_outlines() {
  std::vector<uint32_t> cps;
  for (uint32_t c = 0x21; c < 0x7F; c++) cps.push_back(c);
  std::string err;
  qw::bytes qgf = ttf::qgf_from_ttf(ttf::DEJAVU, cps, 32, &err);
  std::vector<uint8_t> ttf_file = ttf::read_file(ttf::DEJAVU);
  stbtt_fontinfo info;
  // Both renderers need the font: without the converted QGF or the parsed TrueType file there is
  // nothing to compare.
  if (qgf.empty() || !stbtt_InitFont(&info, ttf_file.data(), 0)) {
    printf("outlines: %s (fonts-dejavu-core)\n", err.c_str());
    return;
  }
  printf("outlines: %zu glyphs of DejaVu Sans, design grid 32 rows (%zu bytes as QGF)\n", cps.size(), qgf.size());
  std::vector<uint32_t> pixels(96 * 96);
  std::vector<uint8_t> gray(96 * 96);
  for (int size : {16, 24, 32}) {
    double rate[3];
    // Mode 0 is the library without its cache, 1 the library with it, 2 stb_truetype; rate[] uses
    // the same order.
    for (int mode = 0; mode < 3; mode++) {
      ctx_t ctx;
      qgf_load(ctx, qgf.data(), qgf.size());
      qgf_select(ctx, 0, nullptr, QGF_ABSSIZE | (mode == 0 ? QGF_NOCACHE : 0), size);
      float scale = stbtt_ScaleForPixelHeight(&info, (float)size);
      long n = 0;
      double t = seconds([&] {
        // 200 passes over 94 characters make 18,800 draws a mode. In the cached mode the first
        // pass fills the cache, which is at most one draw in 200.
        for (int rep = 0; rep < 200; rep++)
          for (uint32_t c : cps) {
            if (mode == 2) {
              // stb_truetype writes 8-bit coverage here, while the library draws into 32-bit
              // pixels, so the two do not do quite the same work per glyph.
              stbtt_MakeCodepointBitmap(&info, gray.data(), 96, 96, 96, scale, scale, (int)c);
            } else {
              // A new buffer for each glyph puts the pen back at (8, 60), so the glyphs land on
              // one another instead of running off the 96-pixel width.
              qgf_buf_t buf{pixels.data(), 96, 96, 96 * 4, 8, 60, 0xFFFFFFFF, 0};
              std::string s = utf8(c);
              qgf_render(ctx, &buf, s.c_str());
            }
            n++;
          }
      });
      rate[mode] = n / t;
    }
    printf("outline %2d px: uncached %9.0f glyphs/s, cached %10.0f glyphs/s, stb_truetype %9.0f glyphs/s; "
           "uncached %.2f x stb, cached %.1f x stb\n",
           size, rate[0], rate[1], rate[2], rate[0] / rate[2], rate[1] / rate[2]);
  }
}

std::vector<uint8_t> builtin_gz() {
  // The stream is binary and read through its buffer, so the gzip member arrives byte for byte,
  // white space included.
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/player/data/uifont.qgf.gz", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void bench_text(const std::vector<uint8_t> &gz) {
  // The literal is split after \x9F because a hex escape takes every hex digit that follows, and
  // the next letter, e, is one.
  static const char *para =
      "Far beyond the hills of Orvalind the old road turns north, past the mill and the ferry, and the "
      "travellers who take it tell of towns where the lamps burn all night. Quick brown foxes jump over "
      "lazy dogs; \xC3\xA9t\xC3\xA9, na\xC3\xAFve, \xC3\x85ngstr\xC3\xB6m, stra\xC3\x9F" "e, \xC3\xA6gir.";
  ctx_t ctx;
  if (qgf_load(ctx, gz.data(), gz.size()) != QGF_OK || qgf_select(ctx, QGF_FAMILY_ANY, nullptr, 0, 16) != QGF_OK) {
    printf("text: the built-in font does not load\n");
    return;
  }
  std::vector<uint32_t> pixels(2048 * 20);
  long chars = 0;
  double t = seconds([&] {
    for (int rep = 0; rep < 200; rep++) {
      qgf_buf_t buf{pixels.data(), 2048, 20, 2048 * 4, 0, 15, 0xFFFFFFFF, 0};
      for (const char *p = para; *p;) {
        // qgf_render returns the bytes it used, which moves p to the next character. Zero or less
        // ends the pass, as p would otherwise stand still and the loop never finish.
        int n = qgf_render(ctx, &buf, p);
        if (n <= 0) break;
        p += n;
        chars++;
        // The strip has a single line, so the pen returns to its left edge and later text is drawn
        // over the earlier.
        if (buf.pen_x > 2000) buf.pen_x = 0;
      }
    }
  });
  printf("text: %.0f characters/s rendered with the built-in font at 16 px (a %d-character paragraph)\n", chars / t,
         (int)(chars / 200));
}

// A plain walk of a character table from U+0000, for comparison with the
// index the library builds at load time.
const uint8_t *walk(const uint8_t *f, uint32_t c) {
  // Both numbers are little-endian: the file size at byte 4 and the offset of the character table
  // at byte 16. The table is read up to four bytes before the end of the file.
  uint32_t size = f[4] | f[5] << 8 | f[6] << 16 | (uint32_t)f[7] << 24, end = size - 4;
  uint32_t pos = f[16] | f[17] << 8 | f[18] << 16 | (uint32_t)f[19] << 24, cp = 0;
  // cp is the code point that the record at pos stands for. Once a gap carries it past c, the font
  // has no such character and the walk returns null.
  while (pos < end && cp <= c) {
    uint8_t b = f[pos];
    if (b < 0x80) {
      if (cp == c) return f + pos;
      // A glyph record is six bytes plus its references, counted in the second byte, at six bytes
      // each if bit 0x40 is set and five if not. With two references that is 18 or 16 bytes.
      pos += 6 + f[pos + 1] * (b & 0x40 ? 6 : 5);
      cp++;
    } else if (b == 0xFF) {
      // This must be tested before the 0xC0 case, which would otherwise take 0xFF for the first
      // byte of a two-byte gap.
      cp += 0x10000, pos++;
    } else if (b >= 0xC0) {
      // A 14-bit gap, stored less one: C1 00 skips 0x100 + 1 = 257 code points.
      cp += ((b & 0x3F) << 8 | f[pos + 1]) + 1, pos += 2;
    } else {
      // A gap of 1 to 64 code points in one byte: 9F skips 0x1F + 1 = 32.
      cp += (b & 0x3F) + 1, pos++;
    }
  }
  return nullptr;
}

void bench_lookup() {
  qw::font f;
  qw::glyph g;
  g.w = g.adv_x = 8;
  g.h = 16;
  // All the records refer to one shared fragment, so the font is nearly all character table, which
  // is what the look-ups exercise.
  g.refs = {qw::at(0, 0, f.frag(qw::bitmap_art({"#"})))};
  // The 50,000 records run from U+0020 to U+C36F, so both characters looked up below are present.
  // A walk passes 33 records to reach U+0041 and 40,927 to reach U+9FFF.
  for (uint32_t c = 0x20; f.glyphs.size() < 50000; c++)
    if (c < 0xD800 || c > 0xDFFF) f.glyphs[c] = g;
  qw::bytes b = f.build();
  ctx_t ctx;
  qgf_load(ctx, b.data(), b.size());
  const qgf_font_t *font = ctx.p->fonts[0][0];
  for (uint32_t c : {0x41u, 0x9FFFu}) {
    std::string s = utf8(c);
    const long n = c < 0x100 ? 2000000 : 200000;
    long found = 0;
    double ti = seconds([&] {
      for (long i = 0; i < n; i++) found += qgf_lookup(font, s.c_str(), nullptr, nullptr) != nullptr;
    });
    // The walk gets a hundredth of the rounds because it is so much slower. With every look-up
    // successful, found ends at n + n / 100, which is 202,000 for U+9FFF.
    double tw = seconds([&] {
      for (long i = 0; i < n / 100; i++) found += walk(b.data(), c) != nullptr;
    });
    printf("lookup U+%04X in 50000 records: %11.0f /s with the index, %9.0f /s walking from U+0000 (%ld found)\n", c,
           n / ti, n / 100 / tw, found);
  }
}

void bench_load(const std::vector<uint8_t> &gz) {
  const int reps = 10;
  double tgz = seconds([&] {
    for (int i = 0; i < reps; i++) {
      // The context lives inside the loop, so each round loads from nothing and the time includes
      // freeing it.
      ctx_t ctx;
      qgf_load(ctx, gz.data(), gz.size());
    }
  });
  size_t len = 0;
  // Ten bytes is the fixed part of a gzip header. The deflate data starts there only if the member
  // has no optional fields, such as a stored file name.
  std::unique_ptr<uint8_t, void (*)(void *)> font(qgf_inflate(gz.data() + 10, gz.size() - 10, &len), free);
  double traw = seconds([&] {
    for (int i = 0; i < reps; i++) {
      ctx_t ctx;
      qgf_load(ctx, font.get(), len);
    }
  });
  printf("load: built-in font %.2f ms from its gzip member, %.2f ms already inflated (%zu bytes, index built)\n",
         tgz * 1000 / reps, traw * 1000 / reps, len);
}

// Units per second of f, which handles `units` units per call, over calls
// that add up to at least a quarter of a second.
template <class F>
double per_second(long units, F f) {
  long n = 0;
  double t = 0;
  // Only time spent inside f counts. If 1,000 units take 60 ms, four calls reach 0.24 s, a fifth
  // makes it 0.30 s, and the result is 5,000 / 0.30, about 16,667 a second. A cache filled by the
  // first call stays warm for the others.
  while (t < 0.25) {
    t += seconds(f);
    n += units;
  }
  return n / t;
}

std::vector<uint32_t> latin_line() {
  static const char *para =
      "Far beyond the hills of Orvalind the old road turns north, past the mill and the ferry, and the "
      "travellers who take it tell of towns where the lamps burn all night. Quick brown foxes jump over "
      "lazy dogs; \xC3\xA9t\xC3\xA9, na\xC3\xAFve, \xC3\x85ngstr\xC3\xB6m, stra\xC3\x9F" "e, \xC3\xA6gir. ";
  std::vector<uint32_t> cps;
  // The paragraph repeats until there are exactly 1,000 code points, so the last copy is cut
  // short. Its final space keeps the copies apart.
  while (cps.size() < 1000)
    for (const char *p = para; *p && cps.size() < 1000;) cps.push_back(qgf_utf8(&p));
  return cps;
}

// 1,000 ideographs, each once, spread over the first 3,000 of the block.
std::vector<uint32_t> cjk_line() {
  std::vector<uint32_t> cps;
  // 7919 and 3000 share no factor, so i * 7919 % 3000 does not repeat for i below 3,000. The first
  // offsets are 0, 1919 and 838.
  for (uint32_t i = 0; i < 1000; i++) cps.push_back(0x4E00 + i * 7919 % 3000);
  return cps;
}

std::string text_of(const std::vector<uint32_t> &cps) {
  std::string s;
  for (uint32_t c : cps) s += utf8(c);
  return s;
}

struct face_t {
  const char *kind;
  qw::bytes data;
  int family, style;  // contour faces take QGF_ABSSIZE: size is the output height
};

// One line drawn character by character into a wide buffer, wrapping the
// pen before the right edge.
void draw_line(qgf_t *ctx, std::vector<uint32_t> &pixels, int size, const std::string &text) {
  // pixels must hold 2048 x 256 entries, as both callers allocate. The baseline at row 200 leaves
  // room above it for the largest size, 96.
  qgf_buf_t buf{pixels.data(), 2048, 256, 2048 * 4, 0, 200, 0xFFFFFFFF, 0};
  for (const char *p = text.c_str(); *p;) {
    int n = qgf_render(ctx, &buf, p);
    if (n <= 0) break;
    p += n;
    // The margin of two glyph heights grows with the size: at 96 pixels the pen wraps once it is
    // past 1856.
    if (buf.pen_x > 2048 - 2 * size) buf.pen_x = 0;
  }
}

void bench_lines(const std::vector<uint8_t> &gz) {
  std::vector<uint32_t> pixels(2048 * 256);
  struct {
    const char *name;
    std::vector<uint32_t> cps;
    const char *ttf;
    uint8_t grid;
  } lines[] = {{"Latin", latin_line(), ttf::DEJAVU, 32}, {"CJK", cjk_line(), CJK_TTF, 64}};
  for (auto &l : lines) {
    std::string text = text_of(l.cps), err;
    std::vector<face_t> faces = {{"bitmap", qw::bytes(gz.begin(), gz.end()), 3, 0}};
    // The converter gets each character once and in ascending order, while the line itself repeats
    // letters (Latin) or jumps about (CJK).
    std::vector<uint32_t> distinct(l.cps);
    std::sort(distinct.begin(), distinct.end());
    distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
    qw::bytes outline = ttf::qgf_from_ttf(l.ttf, distinct, l.grid, &err);
    if (outline.empty())
      printf("line %s contour: %s\n", l.name, err.c_str());
    else
      faces.push_back({"contour", outline, 0, QGF_ABSSIZE});
    for (auto &f : faces)
      for (int size : {16, 17, 48, 96}) {
        // Only the bitmap face, family 3, is drawn at 16 pixels; contours start at 17.
        if (size == 16 && f.family != 3) continue;
        double rate[2];
        // Mode 0 is cached and mode 1 uncached, the reverse of bench_outlines.
        for (int mode = 0; mode < 2; mode++) {
          ctx_t ctx;
          qgf_load(ctx, f.data.data(), f.data.size());
          qgf_select(ctx, f.family, nullptr, f.style | (mode ? QGF_NOCACHE : 0), size);
          rate[mode] = per_second((long)l.cps.size(), [&] { draw_line(ctx, pixels, size, text); });
        }
        printf("line %-5s %-7s %2d px: cached %9.0f chars/s, uncached %9.0f chars/s (%.1f x)\n", l.name, f.kind, size,
               rate[0], rate[1], rate[0] / rate[1]);
      }
  }
}

// qgf_bbox of 80-character slices of the Latin line.
void bench_bbox(const std::vector<uint8_t> &gz) {
  std::vector<uint32_t> cps = latin_line();
  std::vector<std::string> strings;
  // Slicing code points rather than bytes never splits a UTF-8 sequence. 1,000 characters give 12
  // strings, and the last 40 are left out.
  for (size_t at = 0; at + 80 <= cps.size(); at += 80)
    strings.push_back(text_of(std::vector<uint32_t>(cps.begin() + (long)at, cps.begin() + (long)at + 80)));
  std::string err;
  face_t faces[] = {{"bitmap", qw::bytes(gz.begin(), gz.end()), 3, 0},
                    {"contour", ttf::qgf_from_ttf(ttf::DEJAVU, cps, 32, &err), 0, QGF_ABSSIZE}};
  for (auto &f : faces) {
    if (f.data.empty()) continue;
    ctx_t ctx;
    qgf_load(ctx, f.data.data(), f.data.size());
    qgf_select(ctx, f.family, nullptr, f.style, 24);
    long width = 0;
    double rate = per_second((long)strings.size(), [&] {
      for (auto &s : strings) {
        int w = 0;
        qgf_bbox(ctx, s.c_str(), &w, nullptr, nullptr, nullptr);
        width += w;
      }
    });
    printf("bbox %-7s 24 px: %9.0f 80-character strings/s (%.0f chars/s)\n", f.kind, rate, rate * 80);
  }
}

// qgf_putc of the Latin and CJK lines from the built-in font, without and
// with a background fill.
void bench_putc(const std::vector<uint8_t> &gz) {
  size_t len = 0;
  std::unique_ptr<uint8_t, void (*)(void *)> font(qgf_inflate(gz.data() + 10, gz.size() - 10, &len), free);
  // qgf_putc takes no context: it finds the font through these globals and its target in qgf_dst.
  // They point into memory that font owns, so they are cleared at the end, before font is freed.
  main_uifont = font.get();
  main_uifont_len = len;
  std::vector<uint32_t> pixels(1024 * 64);
  struct {
    const char *name;
    std::vector<uint32_t> cps;
  } lines[] = {{"Latin", latin_line()}, {"CJK", cjk_line()}};
  for (auto &[name, cps] : lines)
    for (uint32_t bg : {0u, 0xFF202020u}) {
      // Lambdas cannot capture a structured binding before C++20; a plain reference works in every
      // standard.
      const std::vector<uint32_t> &line = cps;
      double rate = per_second((long)line.size(), [&] {
        // Resetting the target for each pass puts the pen back at the left edge and sets this
        // round's background, where 0 means no fill.
        qgf_dst = {pixels.data(), 1024, 64, 1024 * 4, 0, 0, 0xFFFFFFFF, bg};
        for (uint32_t c : line) {
          qgf_putc(c);
          if (qgf_dst.pen_x > 1024 - 16) qgf_dst.pen_x = 0;
        }
      });
      printf("putc %-5s %s: %9.0f chars/s\n", name, bg ? "with background" : "on the pixels  ", rate);
    }
  main_uifont = nullptr;
  main_uifont_len = 0;
}

// A pixmap font of height 16: 64 glyphs of 16 x 16 colour-map pixels in
// runs and single pixels.
qw::bytes pixmap_font() {
  qw::font f;
  f.family = 1;
  f.height = f.baseline = 16;
  f.colours = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0x80FFFFFF};
  for (uint32_t c = 0x41; c < 0x41 + 64; c++) {
    qw::bytes px(256);
    // Pixels come in groups of five whose value steps with i / 5 + c, modulo 7. Results 0 to 3
    // index the four colours; 4 to 6 give a mix of 0xFE and 0xFF. For c = 0x41, pixels 0 to 4 are
    // colour 2, 5 to 9 colour 3, and 10 to 14 read FF FF FE FF FF.
    for (int i = 0; i < 256; i++) px[i] = (uint8_t)((i / 5 + c) % 7 < 4 ? (i / 5 + c) % 7 : (i % 3 ? 0xFF : 0xFE));
    qw::glyph g;
    g.w = g.adv_x = g.h = 16;
    g.refs = {qw::at(0, 0, f.frag(qw::pixmap(16, 16, px)))};
    f.glyphs[c] = g;
  }
  return f.build();
}

// Glyphs rasterised per second (no cache, no pixels written) by kind and
// size: contours, bitmaps scaled up with smoothing and without it (NOAA
// draws at the same scale but skips smoothing), pixmaps.
void bench_raster(const std::vector<uint8_t> &gz) {
  std::string err;
  std::vector<uint32_t> latin;
  for (uint32_t c = 0x21; c < 0x7F; c++) latin.push_back(c);
  std::vector<uint32_t> cjk = cjk_line(), pix;
  for (uint32_t c = 0x41; c < 0x41 + 64; c++) pix.push_back(c);
  struct {
    const char *kind;
    qw::bytes data;
    int family, style;
    std::vector<uint32_t> cps;
    std::vector<int> sizes;
  } runs[] = {
      {"contour Latin", ttf::qgf_from_ttf(ttf::DEJAVU, latin, 32, &err), 0, QGF_ABSSIZE, latin, {16, 48, 192}},
      {"contour CJK", ttf::qgf_from_ttf(CJK_TTF, cjk, 64, &err), 0, QGF_ABSSIZE, cjk, {16, 48, 192}},
      {"bitmap CJK", qw::bytes(gz.begin(), gz.end()), 3, 0, cjk, {16, 48, 96}},
      {"bitmap CJK NOAA", qw::bytes(gz.begin(), gz.end()), 3, QGF_NOAA, cjk, {48, 96}},
      {"pixmap", pixmap_font(), 1, 0, pix, {16, 48}},
  };
  for (auto &r : runs) {
    // A font that could not be converted costs only its own rows; the other kinds still run.
    if (r.data.empty()) {
      printf("raster %s: %s\n", r.kind, err.c_str());
      continue;
    }
    std::vector<std::string> texts;
    // The strings are encoded beforehand so that the timed loop holds nothing but qgf_render
    // calls.
    for (uint32_t c : r.cps) texts.push_back(utf8(c));
    ctx_t ctx;
    qgf_load(ctx, r.data.data(), r.data.size());
    for (int size : r.sizes) {
      qgf_select(ctx, r.family, nullptr, r.style | QGF_NOCACHE, size);
      double rate = per_second((long)texts.size(), [&] {
        // A null buffer leaves out the pixel writes, and with QGF_NOCACHE set every call has to
        // rasterise its glyph again.
        for (auto &t : texts) qgf_render(ctx, nullptr, t.c_str());
      });
      printf("raster %-15s %3d px: %9.0f glyphs/s\n", r.kind, size, rate);
    }
  }
}

// What the cache holds after 5,000 distinct CJK glyphs have been drawn.
void bench_memory(const std::vector<uint8_t> &gz) {
  std::vector<uint32_t> cps, pixels(2048 * 256);
  // U+4E00 to U+6187, each drawn once, so no glyph is counted twice in the bytes per glyph.
  for (uint32_t c = 0x4E00; cps.size() < 5000; c++) cps.push_back(c);
  std::string text = text_of(cps), err;
  face_t faces[] = {{"bitmap", qw::bytes(gz.begin(), gz.end()), 3, 0},
                    {"contour", ttf::qgf_from_ttf(CJK_TTF, cps, 64, &err), 0, QGF_ABSSIZE}};
  for (auto &f : faces) {
    if (f.data.empty()) continue;
    for (int size : {16, 48}) {
      ctx_t ctx;
      qgf_load(ctx, f.data.data(), f.data.size());
      qgf_select(ctx, f.family, nullptr, f.style, size);
      draw_line(ctx, pixels, size, text);
      // cover_bytes is printed as a part of this total, not in addition to it.
      size_t total = qgf_cache_bytes(ctx);
      printf("cache %-7s %2d px after 5000 CJK glyphs: %7.0f KiB (%.0f KiB of it kept for the filter), %.0f bytes a glyph\n",
             f.kind, size, total / 1024.0, ctx.p->cover_bytes / 1024.0, (double)total / cps.size());
    }
  }
}

}  // namespace

int main() {
  bench_outlines();
  // The compressed font is read once and shared. Each benchmark builds its own contexts from it,
  // so none depends on what an earlier one left behind.
  std::vector<uint8_t> gz = builtin_gz();
  bench_text(gz);
  bench_lines(gz);
  bench_bbox(gz);
  bench_putc(gz);
  bench_raster(gz);
  bench_memory(gz);
  bench_lookup();
  bench_load(gz);
  return 0;
}
