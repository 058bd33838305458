// Truncated and bit-flipped fonts, collections and gzip members: the readers
// fail cleanly (run under the sanitizers in CI).
#include <gtest/gtest.h>

#include "fonts.h"
#include "sweep.h"

namespace {

// A font with every table: ligatures, kerning, a colour map, each fragment
// kind, 32-bit references and runs of each skip length.
qw::font rich_font() {
  qw::font f = bitmap_font("Rich");
  f.family = 0;
  f.ligatures = {"fi"};
  f.colours = {0xFF0000FF, 0x800000FF};
  uint32_t runs = f.kern({-2, -2, 3});
  qw::glyph g;
  g.w = g.adv_x = 10;
  g.h = 12;
  g.wide = true;
  g.refs = {qw::at(0, 0, f.frag(qw::square(1, 1, 9, 11))), qw::colour(1),
            qw::at(2, 2, f.frag(qw::contour({qw::move(0, 0), qw::quad(6, 0, 3, 4), qw::cubic(0, 6, 6, 6, 2, 8)}))),
            qw::at(1, 1, f.frag(qw::pixmap(3, 2, {0xFF, 0xFE, 1, 1, 1, 0}))),
            qw::at(1, 0, f.frag(qw::kern_group({{'A', 'C', runs}})))};
  f.glyphs['f'] = g;
  f.glyphs[0xF000] = g;
  f.glyphs[0x4E00] = g;
  f.glyphs[0x1F600] = g;
  return f;
}

void exercise(std::span<const uint8_t> data) {
  ctx_t ctx;
  qgf_load(ctx, data.data(), data.size());
  for (int fam = 0; fam < QGF_NFAMILIES; fam++)
    for (int i = 0; i < ctx->nfonts[fam]; i++)
      for (const char *t : {"fi", "A", "g", "\xE4\xB8\x80", "\xF0\x9F\x98\x80", "\xF4\x8F\xBF\xBF"}) {
        int n;
        uint32_t cp;
        qgf_lookup(ctx->fonts[fam][i], t, &n, &cp);
      }
  // Render and measure every style over what loaded.
  uint32_t canvas[40 * 30];
  for (int style : {0, QGF_BOLD | QGF_ITALIC | QGF_UNDERLINE | QGF_STRIKE, QGF_NOAA | QGF_RTL | QGF_NOCACHE}) {
    for (int size : {8, 16, 37}) {
      if (qgf_select(ctx, QGF_FAMILY_ANY, nullptr, style, size) != QGF_OK) continue;
      qgf_buf_t buf{canvas, 40, 30, 160, 2, 20, 0xFFFFFFFF, 0};
      for (const char *t = "fiAg\xE4\xB8\x80\xF0\x9F\x98\x80 \n?"; *t;) {
        int n = qgf_render(ctx, &buf, t);
        t += n > 0 ? n : 1;
      }
      int w, h, l, top;
      qgf_bbox(ctx, "fiA g", &w, &h, &l, &top);
    }
  }
  qgf_select(ctx, QGF_FAMILY_BYNAME, "Rich", 0, 16);
  // The simple writer reads the same bytes as the built-in font.
  uint32_t px[24 * 20];
  main_uifont = data.data();
  main_uifont_len = data.size();
  qgf_dst = qgf_buf_t{px, 24, 20, 96, 3, 14, 0xFFFFFFFF, 0xFF000000};
  for (uint32_t c : {(uint32_t)'A', (uint32_t)'g', (uint32_t)'f', 0x4E00u}) qgf_putc(c);
  main_uifont = nullptr;
  main_uifont_len = 0;
}

TEST(FontSweep, SingleFont) { sweep_mutations(rich_font().build(), exercise); }

TEST(FontSweep, Collection) {
  sweep_mutations(qw::collection({rich_font().build(), qw::collection({bitmap_font().build()})}), exercise);
}

TEST(FontSweep, GzipMember) {
  qw::gz_opts o;
  o.extra = qw::bytes(5, 1);
  o.name.emplace("n");
  o.hcrc = true;
  sweep_mutations(qw::gzip(qw::collection({rich_font().build(), bitmap_font().build()}), o), exercise);
}

}  // namespace
