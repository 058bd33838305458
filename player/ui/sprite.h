// Sprites of the game: the atlas pages loaded twice (a texture for the
// renderer, an RGBA copy for software composition), direction and frame
// lookup, drawing through the renderer and tiled copies into pixel buffers,
// and background images. Main thread only.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "compose.h"
#include "world.h"

// One atlas page of the game. A page that failed to load or whose texture
// could not be made has size 0 x 0, no pixels and no texture.
struct spr_atlas_t {
  int w = 0, h = 0;
  std::vector<uint32_t> pixels;  // ABGR8888, w * h, rows without gaps
  SDL_Texture *tex = nullptr;     // static, alpha blending, SPR_TEXTURE_FORMAT
  std::vector<uint32_t> argb;     // the texture's pixels, for the compositor
  std::vector<uint16_t> runs;     // cmp_runs of argb
};

// The pixel format of atlas and picture textures: the windows' own (X11's
// and the headless driver's), so the software renderer copies opaque
// pixels straight and blends with its fast same-layout routine (a quarter
// faster than from ABGR8888). The CPU-side copies stay ABGR8888.
constexpr uint32_t SPR_TEXTURE_FORMAT = SDL_PIXELFORMAT_ARGB8888;

// One entry per atlas of the game's atlas list, in list order.
extern std::vector<spr_atlas_t> spr_atlases;
// Copy opaque frames drawn at alpha 255 without blending (the same pixels,
// faster); off only to compare the two.
extern bool spr_solid_copy;
// Changes with every spr_load and spr_free: anything worked out from the
// game's sprites before is stale.
extern unsigned spr_generation;
// The direction-0 records of theme elements 0-4 (the mouse cursors), or none.
extern const world_sprite_t *spr_cursors[5];

// Frame transforms; any other value draws untransformed.
enum { SPR_FLIPV = 1, SPR_FLIPH = 2, SPR_ROT90 = 3, SPR_ROT180 = 4, SPR_ROT270 = 5 };
// Animation types; type 3 always shows frame 0.
enum { SPR_ANIM_ONCE = 0, SPR_ANIM_BOUNCE = 1, SPR_ANIM_LOOP = 2 };

// Loads every atlas of the game for the current renderer, sets the window
// icon (theme element 68) and the cursors, then the theme metrics.
void spr_load();
void spr_free();
// Alpha modulation of every atlas texture.
void spr_setalpha(int alpha);
// Image n of the game's image list as a new streaming texture (the caller
// owns it), or none; *w and *h get its size, 0 first; *opaque (when given)
// whether every pixel is fully opaque; *argb (when given) the texture's
// pixels, empty first.
SDL_Texture *spr_loadbg(int n, int *w, int *h, bool *opaque = nullptr, std::vector<uint32_t> *argb = nullptr);
// The image index of a parallax or background reference: only category 4
// names the image list; -1 for anything else.
int spr_image(const world_sprref_t &ref);

// The record of direction d of sprite n of category c, falling back to
// direction d - 1 and then 0 when it has no frames; none without frames.
const world_sprite_t *spr_get(int c, int n, int d);
// The frame to show at time t (tenths of a second; below 0: now).
int spr_animframe(int type, int count, int t);
// Whether frame f of a record of the game's sprite tables has only fully
// opaque pixels on its page (worked out by spr_load); false for anything else.
bool spr_solid(const world_sprite_t *spr, int f);
// Draws frame f of a sprite through the renderer with its box at (x, y)
// scaled to w x h (below 1: the sprite's own size); alpha 0-255.
void spr_draw(int x, int y, const world_sprite_t *spr, int f, int mirror, int w, int h, int alpha);
// A frame as spr_draw(x, y, spr, f, 0, 0, 0, 255) draws it, kept small (a
// frame of the map places tens of thousands): its rectangle on its page,
// copied at its own size with the top-left at (x, y), turned or flipped.
struct spr_placed_t {
  SDL_Rect src;
  int x, y;
  int32_t atlas;
  uint8_t turn;  // the frame's transform, 0 for none
  bool cover;    // unturned and all opaque: paints all of (x, y, src.w, src.h)
};
// False when the frame draws nothing.
bool spr_place(int x, int y, const world_sprite_t *spr, int f, spr_placed_t *out);
// Frame f of a sprite shaped once for spr_place, to be placed at many
// points; valid until the sprites are loaded again.
struct spr_shape_t {
  spr_placed_t at;  // at.x and at.y unused
  int box_w, box_h;
  int64_t dx, dy, dw, dh;  // the copy's destination from the point
  bool ok;                 // false: draws nothing anywhere
};
spr_shape_t spr_shape(const world_sprite_t *spr, int f);
// What spr_place(x, y, spr, f, out) gives, for s = spr_shape(spr, f).
bool spr_place_shape(const spr_shape_t &s, int x, int y, spr_placed_t *out);
// The rectangle a placed frame can paint in.
SDL_Rect spr_extent(const spr_placed_t &p);
// The copy spr_draw makes of a placed frame.
cmp_copy_t spr_copy(const spr_placed_t &p);
// Covers the area (x, y, aw, ah) of a W x H pixel buffer with cells of the
// sprite's box holding frame f, recoloured through palette (eight u32
// colours, or none) and blended. A quarter-turned frame turns its cell too,
// where spr_draw turns the frame about the centre of its unturned place:
// the two agree for square frames only.
void spr_blit(uint32_t *pixels, int W, int H, int pitch, int x, int y, int aw, int ah, const world_sprite_t *spr,
              int f, const uint32_t *palette);

// The window icon from frame 0 of a sprite on its atlas: the sprite's box,
// transparent, with the frame's rectangle copied in at its offset, clipped to
// both. Empty when there is no such frame, the atlas has no pixels or the box
// is larger than 256 x 256.
std::vector<uint32_t> spr_make_icon(const world_sprite_t *spr, const spr_atlas_t &atlas);
// A PNG decoded into ABGR8888 pixels; false for anything stb_image refuses.
bool spr_decode(const uint8_t *data, size_t len, std::vector<uint32_t> &pixels, int &w, int &h);
