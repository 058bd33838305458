// Fonts: a font, collection or gzip member loaded, selected, rendered in
// several styles, measured, and drawn with the simple writer.
#include <cstring>
#include <memory>

#include "qgf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::unique_ptr<qgf_t> ctx(new qgf_t{});
  qgf_load(ctx.get(), data, size);
  uint32_t px[48 * 32];
  for (int style : {0, QGF_BOLD | QGF_ITALIC | QGF_UNDERLINE | QGF_STRIKE, QGF_NOAA | QGF_RTL | QGF_NOCACHE})
    for (int size : {8, 21, 64}) {
      if (qgf_select(ctx.get(), QGF_FAMILY_ANY, nullptr, style, size) != QGF_OK) continue;
      // Only style 0 has a background colour; with 0, glyphs blend over the pixels already there.
      // At size 64 a box can be taller than the 32 rows, which runs the clipping.
      qgf_buf_t buf{px, 48, 32, 48 * 4, 4, 24, 0xFFFFFFFF, style ? 0u : 0xFF000000u};
      for (const char *t = "fiAVg \xE2\x82\xAC\n\xF0\x9F\x98\x80"; *t;) {
        int n = qgf_render(ctx.get(), &buf, t);
        // An error is negative and would move the pointer backwards, so a failed character is
        // passed one byte at a time.
        t += n > 0 ? n : 1;
      }
      int w, h, l, top;
      qgf_bbox(ctx.get(), "AV fi", &w, &h, &l, &top);
    }
  qgf_free(ctx.get());
  main_uifont = data;
  main_uifont_len = size;
  qgf_dst = qgf_buf_t{px, 48, 32, 48 * 4, -2, 10, 0xFFFFFFFF, 0xFF000000};
  for (uint32_t c : {0x41u, 0x67u, 0x20ACu, 0u}) qgf_putc(c);
  // The fuzzer owns data only for this call, so the global must not keep pointing at it.
  main_uifont = nullptr;
  main_uifont_len = 0;
  return 0;
}
