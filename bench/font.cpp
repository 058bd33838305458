// Prints the font library's figures: outline glyphs rasterised per second at
// 16, 24 and 32 pixels, uncached and cached, beside stb_truetype drawing the
// same outlines (DejaVu Sans converted to contour glyphs); text throughput
// with the built-in UI font; look-ups in a 50,000-record font with the index
// and with a plain walk from U+0000; and the built-in font's load time.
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

namespace {

struct ctx_t {
  std::unique_ptr<qgf_t> p{new qgf_t{}};
  ~ctx_t() { qgf_free(p.get()); }
  operator qgf_t *() { return p.get(); }
};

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
  if (qgf.empty() || !stbtt_InitFont(&info, ttf_file.data(), 0)) {
    printf("outlines: %s (fonts-dejavu-core)\n", err.c_str());
    return;
  }
  printf("outlines: %zu glyphs of DejaVu Sans, design grid 32 rows (%zu bytes as QGF)\n", cps.size(), qgf.size());
  std::vector<uint32_t> pixels(96 * 96);
  std::vector<uint8_t> gray(96 * 96);
  for (int size : {16, 24, 32}) {
    double rate[3];
    for (int mode = 0; mode < 3; mode++) {
      ctx_t ctx;
      qgf_load(ctx, qgf.data(), qgf.size());
      qgf_select(ctx, 0, nullptr, QGF_ABSSIZE | (mode == 0 ? QGF_NOCACHE : 0), size);
      float scale = stbtt_ScaleForPixelHeight(&info, (float)size);
      long n = 0;
      double t = seconds([&] {
        for (int rep = 0; rep < 200; rep++)
          for (uint32_t c : cps) {
            if (mode == 2) {
              stbtt_MakeCodepointBitmap(&info, gray.data(), 96, 96, 96, scale, scale, (int)c);
            } else {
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
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/player/data/uifont.qgf.gz", std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

void bench_text(const std::vector<uint8_t> &gz) {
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
        int n = qgf_render(ctx, &buf, p);
        if (n <= 0) break;
        p += n;
        chars++;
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
  uint32_t size = f[4] | f[5] << 8 | f[6] << 16 | (uint32_t)f[7] << 24, end = size - 4;
  uint32_t pos = f[16] | f[17] << 8 | f[18] << 16 | (uint32_t)f[19] << 24, cp = 0;
  while (pos < end && cp <= c) {
    uint8_t b = f[pos];
    if (b < 0x80) {
      if (cp == c) return f + pos;
      pos += 6 + f[pos + 1] * (b & 0x40 ? 6 : 5);
      cp++;
    } else if (b == 0xFF) {
      cp += 0x10000, pos++;
    } else if (b >= 0xC0) {
      cp += ((b & 0x3F) << 8 | f[pos + 1]) + 1, pos += 2;
    } else {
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
  g.refs = {qw::at(0, 0, f.frag(qw::bitmap_art({"#"})))};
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
      ctx_t ctx;
      qgf_load(ctx, gz.data(), gz.size());
    }
  });
  size_t len = 0;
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

}  // namespace

int main() {
  bench_outlines();
  std::vector<uint8_t> gz = builtin_gz();
  bench_text(gz);
  bench_lookup();
  bench_load(gz);
  return 0;
}
