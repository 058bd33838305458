// Atlas pages and the frame rectangles that read them: the first 16 bytes
// are a sprite box and one frame (u16 each: box w, h; frame x, y, w, h, dx,
// dy; the transform in the last), the rest is a PNG page. The page is
// decoded, the frame tiled into a pixel buffer and made a window icon;
// neither may read outside the page nor write outside its buffer.
#include "fuzz.h"
#include "reader.h"
#include "sprite.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 16) return 0;
  rd_t r(data, 16);
  world_sprite_t s;
  s.w = r.u16();
  s.h = r.u16();
  world_frame_t fr;
  fr.x = r.u16();
  fr.y = r.u16();
  fr.w = r.u16();
  fr.h = r.u16();
  fr.dx = r.u16();
  fr.dy = r.u16() & 0x0FFF;
  fr.transform = data[15] >> 4;
  s.frame = {fr};
  spr_atlas_t page;
  if (!spr_decode(data + 16, size - 16, page.pixels, page.w, page.h)) return 0;
  spr_make_icon(&s, page);
  spr_atlases.assign(1, std::move(page));
  std::vector<uint32_t> buf(48 * 40);
  const uint32_t palette[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  spr_blit(buf.data(), 48, 40, 48 * 4, -3, -5, 60, 50, &s, 0, palette);
  spr_atlases.clear();
  return 0;
}
