// The glyph cache keeps what drawing a cached glyph needs; whatever it
// keeps, a cached render must write exactly what an uncached one writes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "font_int.h"
#include "fonts.h"
#include "ttf_outline.h"

namespace {

using qw::bytes;

bytes builtin_font() {
  std::ifstream in(std::string(ORV_SOURCE_DIR) + "/player/data/uifont.qgf.gz", std::ios::binary);
  return bytes(std::istreambuf_iterator<char>(in), {});
}

// A font with a colour map: a pixmap with opaque, half-transparent and
// foreground pixels, a square with a coloured inner square, a plain ring
// drawn only in the foreground, and two glyphs wider than the longest runs
// the cache keeps.
bytes colour_font() {
  qw::font f = bitmap_font("Colour");
  f.colours = {0xFF0080FF, 0x8000FF00, 0xFFFF4000};
  auto glyph = [](uint8_t w, std::vector<qw::ref> refs) {
    qw::glyph g;
    g.w = g.adv_x = w;
    g.h = 16;
    g.refs = std::move(refs);
    return g;
  };
  f.glyphs['c'] = glyph(8, {qw::at(0, 2, f.frag(qw::pixmap(4, 4, {0, 1, 0xFE, 0xFF, 1, 0xFE, 0xFF, 2,  //
                                                                  0xFE, 0xFF, 2, 0, 0xFF, 2, 0, 1})))});
  uint32_t outer = f.frag(qw::square(1, 2, 12, 13)), inner = f.frag(qw::square(4, 5, 9, 10));
  f.glyphs['s'] = glyph(13, {qw::at(0, 0, outer), qw::colour(2), qw::at(0, 0, inner)});
  f.glyphs['o'] = glyph(13, {qw::at(0, 0, outer), qw::at(0, 0, inner)});
  // Wide glyphs: a solid bar, and stripes that leave no scaled pixel whole.
  f.glyphs['w'] = art_glyph(f, std::vector<std::string>(4, std::string(160, '#')), 160, 16);
  std::string stripes;
  for (int i = 0; i < 80; i++) stripes += "#.";
  f.glyphs['z'] = art_glyph(f, std::vector<std::string>(6, stripes), 160, 16);
  return f.build();
}

// A destination of uneven colours and alphas, the same for every run.
std::vector<uint32_t> noise(size_t n) {
  std::vector<uint32_t> px(n);
  uint32_t x = 12345;
  for (auto &p : px) {
    x = x * 1103515245u + 12345u;
    p = x ^ (x >> 13);
  }
  return px;
}

struct face_t {
  const char *name;
  bytes data;
  int family;
  const char *text;
};

// Every size, style, colour, background and byte order, drawn cached and
// uncached in one selection each, so that what the cache keeps is reused
// across colours and destinations.
TEST(FontCache, CachedRendersEqualUncachedOnes) {
  std::vector<face_t> faces = {{"builtin", builtin_font(), 3, "Ag fi Wy,\xC3\xA9\xE2\x82\xAC"},
                               {"colour", colour_font(), 3, "wz\nz\rcso Ag"}};
  if (std::filesystem::exists(ttf::DEJAVU)) {
    std::vector<uint32_t> cps;
    for (const char *p = "AVg fiWy,."; *p; p++) cps.push_back((uint8_t)*p);
    faces.push_back({"outline", ttf::qgf_from_ttf(ttf::DEJAVU, cps, 32, nullptr), 0, "AVg fi Wy,."});
  }
  const int W = 200, H = 60;
  const std::vector<uint32_t> under = noise(W * H);
  const int styles[] = {0, QGF_BOLD, QGF_ITALIC, QGF_BOLD | QGF_ITALIC | QGF_UNDERLINE,
                        QGF_NOAA, QGF_STRIKE | QGF_RTL, QGF_ABSSIZE | QGF_UNDERLINE};
  const uint32_t fgs[] = {0xFFFFFFFF, 0xFF2060C0, 0x80FFFFFF};
  const uint32_t bgs[] = {0, 0xFF102030, 0x40102030};
  int compared = 0;
  for (auto &face : faces) {
    ctx_t cached, uncached;
    ASSERT_EQ(load(cached, face.data), QGF_OK) << face.name;
    ASSERT_EQ(load(uncached, face.data), QGF_OK) << face.name;
    for (int size : {8, 12, 16, 17, 24, 32, 48, 64})
      for (int style : styles) {
        ASSERT_EQ(qgf_select(cached, face.family, nullptr, style, size), QGF_OK);
        ASSERT_EQ(qgf_select(uncached, face.family, nullptr, style | QGF_NOCACHE, size), QGF_OK);
        for (bool keep : {false, true})
          for (uint32_t fg : fgs)
            for (uint32_t bg : bgs)
              for (int sign : {1, -1}) {
                for (ctx_t *c : {&cached, &uncached})
                  (*c)->style = keep ? (*c)->style | QGF_KEEPALPHA : (*c)->style & ~QGF_KEEPALPHA;
                std::vector<uint32_t> a = under, b = under;
                int x0 = style & QGF_RTL ? W - 10 : -3;
                qgf_buf_t ba{a.data(), sign * W, H, W * 4, x0, 40, fg, bg}, bb = ba;
                bb.pixels = b.data();
                for (const char *p = face.text; *p;) {
                  int na = qgf_render(cached, &ba, p), nb = qgf_render(uncached, &bb, p);
                  ASSERT_EQ(na, nb) << face.name << " size " << size << " style " << style << " at " << p;
                  ASSERT_GT(na, 0) << face.name << " at " << p;
                  ASSERT_EQ(ba.pen_x, bb.pen_x);
                  ASSERT_EQ(ba.pen_y, bb.pen_y);
                  p += na;
                }
                ASSERT_EQ(a, b) << face.name << " size " << size << " style " << style << " keep " << keep
                                << " fg " << std::hex << fg << " bg " << bg << std::dec << " width " << sign * W;
                compared++;
              }
      }
  }
  EXPECT_GT(compared, 0);
}

// Past its budget the cache keeps canvases but no more coverage, and those
// glyphs are still drawn exactly; a selection empties it all.
TEST(FontCache, CoverageStaysWithinItsBudget) {
  bytes font = builtin_font();
  ctx_t cached, uncached;
  ASSERT_EQ(load(cached, font), QGF_OK);
  ASSERT_EQ(load(uncached, font), QGF_OK);
  ASSERT_EQ(qgf_select(cached, 3, nullptr, 0, 64), QGF_OK);
  ASSERT_EQ(qgf_select(uncached, 3, nullptr, QGF_NOCACHE, 64), QGF_OK);
  const int W = 80, H = 80;
  const std::vector<uint32_t> under = noise(W * H);
  size_t canvases = 0;
  int past = 0;  // glyphs drawn once the budget was spent
  uint32_t c = 0x4E00;
  for (; past < 100 && c < 0x4E00 + 8000; c++) {
    char text[4] = {(char)(0xE0 | c >> 12), (char)(0x80 | (c >> 6 & 0x3F)), (char)(0x80 | (c & 0x3F)), 0};
    std::vector<uint32_t> a = under, b = under;
    qgf_buf_t ba{a.data(), W, H, W * 4, 4, 60, 0xFFE0C0A0, 0}, bb = ba;
    bb.pixels = b.data();
    ASSERT_EQ(qgf_render(cached, &ba, text), 3);
    ASSERT_EQ(qgf_render(uncached, &bb, text), 3);
    ASSERT_EQ(a, b) << std::hex << c;
    canvases += sizeof(qgf_glyph_t) + (size_t)cached->cur_glyph->pitch * cached->cur_glyph->height;
    if (cached->cover_bytes >= QGF_COVER_BUDGET) past++;
  }
  EXPECT_EQ(past, 100);
  // The last coverage made may pass the budget by one glyph's at most.
  EXPECT_LT(cached->cover_bytes,
            QGF_COVER_BUDGET + sizeof(qgf_cover_t) + QGF_MAXMIX * sizeof(qgf_mix_t) + 6 * QGF_COVER_BOX);
  // One plane table and the second-level tables of U+4E00 to c - 1.
  size_t tables = 1 + ((c - 1) >> 8) - (0x4E00 >> 8) + 1;
  EXPECT_EQ(qgf_cache_bytes(cached), cached->cover_bytes + canvases + tables * 256 * sizeof(void *));
  ASSERT_EQ(qgf_select(cached, 3, nullptr, 0, 16), QGF_OK);
  EXPECT_EQ(qgf_cache_bytes(cached), 0u);
  EXPECT_EQ(cached->cover_bytes, 0u);
}

}  // namespace
