// The message table against the built-in UI font: every character has a
// glyph, and every text fits the fatal-error box on the smallest desktop.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "embedded.h"
#include "msgtab.h"
#include "qgf.h"

namespace {

// The built-in font, inflated and loaded once.
struct uifont {
  std::unique_ptr<uint8_t, decltype(&free)> bytes{nullptr, &free};
  std::unique_ptr<qgf_t> ctx = std::make_unique<qgf_t>();
  const qgf_font_t *font = nullptr;
  uifont() {
    size_t len = 0;
    // One gzip member without optional header fields (its own test says so).
    bytes.reset(qgf_inflate(data_uifont_qgf_gz + 10, data_uifont_qgf_gz_len - 10, &len));
    if (bytes && qgf_load(ctx.get(), bytes.get(), len) == QGF_OK && ctx->nfonts[3] > 0) font = ctx->fonts[3][0];
  }
  ~uifont() { qgf_free(ctx.get()); }
};

const uifont &ui() {
  static uifont f;
  return f;
}

// The fatal box is the text's width plus 48 pixels wide; the smallest
// desktop the player supports is 1024 wide.
TEST(MsgTabFont, EveryTextHasGlyphsAndFitsTheFatalBox) {
  ASSERT_NE(ui().font, nullptr);
  for (int r = 0; r < MSGTAB_ROWS; r++)
    for (int i = 0; i < MSG_COUNT; i++) {
      const char *t = main_msgtab[r].msg[i];
      int width = 0;
      while (*t) {
        int used = 0;
        uint32_t cp = 0;
        const uint8_t *rec = qgf_lookup(ui().font, t, &used, &cp);
        ASSERT_GT(used, 0);
        EXPECT_NE(rec, nullptr) << main_msgtab[r].code << " " << i << ": no glyph for U+" << std::hex << cp;
        if (rec) width += rec[2];  // the box width, which is the advance in this font
        t += used;
      }
      EXPECT_LE(width + 48, 1024) << main_msgtab[r].code << " " << i;
    }
}

}  // namespace
