// The built-in resources' gzip members, and the advance table of the
// built-in UI font.
#include <cstring>

#include "inflate.h"
#include "main.h"
#include "reader.h"

// main_loaduifont hands the bytes that main_gunzip inflates to main_buildadv, which walks the
// font's glyph table and keeps each glyph's width under its code point. Both read through rd_t and
// test r.ok, so cut-short input ends the work early.
bool main_gunzip(const uint8_t *data, size_t len, std::vector<uint8_t> &out, size_t cap) {
  out.clear();
  rd_t r(data, len);
  if (r.u8() != 0x1F || r.u8() != 0x8B || r.u8() != 8) return false;
  uint8_t flags = r.u8();
  r.skip(6);
  if (flags & 0x04) r.skip(r.u16());
  for (uint8_t field : {0x08, 0x10})
    if (flags & field)
      while (r.ok && r.u8()) {
      }
  if (flags & 0x02) r.skip(2);
  if (!r.ok) return false;
  return core_inflate(data + r.pos, r.left(), out, cap, false);
}

void main_buildadv(const uint8_t *font, size_t len) {
  memset(main_uifont_adv, 0, sizeof main_uifont_adv);
  rd_t r(font, len);
  uint8_t magic[4];
  r.bytes(magic, 4);
  uint32_t size = r.u32();
  r.seek(16);
  uint32_t table = r.u32();
  if (!r.ok || memcmp(magic, "QGF2", 4) || size > len || table >= size) return;
  r = rd_t(font, size);
  r.seek(table);
  for (uint32_t cp = 0; cp <= MAIN_MAXCP && r.ok && r.left();) {
    uint8_t b = r.u8();
    if (b == 0xFF) {
      cp += 65536;
    } else if (b >= 0xC0) {
      // A gap of 14 bits plus one: bytes C1 02 move cp on by 259.
      cp += (((uint32_t)b & 0x3F) << 8 | r.u8()) + 1;
    } else if (b >= 0x80) {
      cp += (b & 0x3F) + 1u;
    } else {
      uint8_t n = r.u8();
      uint8_t width = r.u8();
      // The width is stored only after the glyph's whole body was skipped, so a truncated glyph
      // keeps 0.
      if (!r.skip(3 + (size_t)n * (b & 0x40 ? 6 : 5))) break;
      main_uifont_adv[cp++] = width;
    }
  }
}
