// Atlases, sprite lookup and drawing, and background images.
#include "sprite.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>

#include "compose.h"
#include "draw.h"
#include "main.h"
#include "pixels.h"
#include "stb_image.h"
#include "theme.h"

std::vector<spr_atlas_t> spr_atlases;
const world_sprite_t *spr_cursors[5];
unsigned spr_generation = 0;
bool spr_solid_copy = true;

namespace {

// Per category, one flag per frame of every record (records in table order,
// their frames from first[record]): the frame's rectangle on its page has no
// pixel that is not fully opaque, so it can be copied without blending.
struct solid_t {
  std::vector<uint32_t> first;
  std::vector<uint8_t> flag;
};
solid_t solid[4];

bool rect_opaque(const world_frame_t &fr) {
  if (fr.atlas < 0 || (size_t)fr.atlas >= spr_atlases.size() || fr.x < 0 || fr.y < 0) return false;
  const spr_atlas_t &a = spr_atlases[(size_t)fr.atlas];
  int sw = px_clip(fr.x, fr.w, a.w).to, sh = px_clip(fr.y, fr.h, a.h).to;
  if (a.pixels.empty() || sw <= 0 || sh <= 0) return false;
  for (int r = 0; r < sh; r++) {
    const uint32_t *row = &a.pixels[(size_t)(fr.y + r) * (size_t)a.w + (size_t)fr.x];
    for (int c = 0; c < sw; c++)
      if (row[c] >> 24 != 0xFF) return false;
  }
  return true;
}

void find_solid() {
  for (int c = 0; c < 4; c++) {
    solid[c] = {};
    for (const world_sprite_t &s : world.spr[c]) {
      solid[c].first.push_back((uint32_t)solid[c].flag.size());
      for (const world_frame_t &fr : s.frame) solid[c].flag.push_back(rect_opaque(fr));
    }
    solid[c].first.push_back((uint32_t)solid[c].flag.size());
  }
}

constexpr int ICON_MAX = 256;

// Reads asset a and decodes it; a failure is logged with the asset's kind
// and index (digits wide, in hex).
bool load_png(const world_asset_t &a, const char *kind, int digits, int i, std::vector<uint32_t> &pixels, int &w,
              int &h) {
  std::vector<uint8_t> stored;
  const char *error = nullptr;
  if (!world_read_asset(a, stored))
    error = "error reading";
  else if (!spr_decode(stored.data(), stored.size(), pixels, w, h))
    error = "PNG error in";
  if (error && main_verbose >= 2) printf("%s: %s %s %0*X\r\n", main_progname, error, kind, digits, (unsigned)i);
  return !error;
}

void set_icon(const world_sprite_t *icon, const spr_atlas_t &atlas) {
  std::vector<uint32_t> pixels = spr_make_icon(icon, atlas);
  if (pixels.empty() || !main_window) return;
  SDL_Surface *s = SDL_CreateRGBSurfaceFrom(pixels.data(), icon->w, icon->h, 32, icon->w * 4, 0x000000FF,
                                            0x0000FF00, 0x00FF0000, 0xFF000000);
  if (!s) return;
  SDL_SetWindowIcon(main_window, s);
  SDL_FreeSurface(s);
}

// The texture of a decoded page; false when it cannot be made.
bool make_texture(spr_atlas_t &a) {
  if (!main_renderer) return false;
  a.tex = SDL_CreateTexture(main_renderer, SPR_TEXTURE_FORMAT, SDL_TEXTUREACCESS_STATIC, a.w, a.h);
  if (!a.tex) return false;
  SDL_SetTextureBlendMode(a.tex, SDL_BLENDMODE_BLEND);
  a.argb.resize(a.pixels.size());
  SDL_ConvertPixels(a.w, a.h, SDL_PIXELFORMAT_ABGR8888, a.pixels.data(), a.w * 4, SPR_TEXTURE_FORMAT, a.argb.data(), a.w * 4);
  SDL_UpdateTexture(a.tex, nullptr, a.argb.data(), a.w * 4);
  a.runs = cmp_runs(a.argb.data(), a.w, a.h);
  return true;
}

// Every chunk of a PNG up to its end chunk lies inside its bytes. The
// decoder sizes its data buffer from a chunk's length before it reads the
// chunk, even from a header cut short at the end, so they are checked here
// first.
bool chunks_fit(const uint8_t *data, size_t len) {
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (len < 8 || memcmp(data, signature, 8) != 0) return false;
  for (size_t at = 8; len - at >= 12;) {
    uint32_t n = (uint32_t)data[at] << 24 | (uint32_t)data[at + 1] << 16 | (uint32_t)data[at + 2] << 8 | data[at + 3];
    if (n > len - at - 12) return false;
    if (memcmp(data + at + 4, "IEND", 4) == 0) return true;
    at += 12 + (size_t)n;
  }
  return false;
}

}  // namespace

bool spr_decode(const uint8_t *data, size_t len, std::vector<uint32_t> &pixels, int &w, int &h) {
  pixels.clear();
  w = h = 0;
  int n = 0;
  if (!data || len > INT_MAX || !chunks_fit(data, len)) return false;
  // The size is known from the header before any pixel memory is asked for.
  if (!stbi_info_from_memory(data, (int)len, &w, &h, &n) || w <= 0 || h <= 0 ||
      (uint64_t)w * (uint64_t)h > (uint64_t)INT_MAX / 4) {
    w = h = 0;
    return false;
  }
  int dw, dh;
  stbi_uc *rgba = stbi_load_from_memory(data, (int)len, &dw, &dh, &n, 4);
  if (!rgba || dw != w || dh != h) {
    stbi_image_free(rgba);
    w = h = 0;
    return false;
  }
  // Bytes red, green, blue, alpha are the ABGR8888 layout of a u32.
  pixels.resize((size_t)w * (size_t)h);
  memcpy(pixels.data(), rgba, pixels.size() * 4);
  stbi_image_free(rgba);
  return true;
}

std::vector<uint32_t> spr_make_icon(const world_sprite_t *spr, const spr_atlas_t &atlas) {
  std::vector<uint32_t> icon;
  if (!spr || spr->frame.empty() || atlas.pixels.empty() || spr->w <= 0 || spr->h <= 0 || spr->w > ICON_MAX ||
      spr->h > ICON_MAX)
    return icon;
  const world_frame_t &fr = spr->frame[0];
  icon.assign((size_t)spr->w * (size_t)spr->h, 0);
  // Only what lies inside both the atlas page and the icon is copied.
  px_span cols = px_clip(fr.x, fr.w, atlas.w), rows = px_clip(fr.y, fr.h, atlas.h);
  px_span icols = px_clip(fr.dx, fr.w, spr->w), irows = px_clip(fr.dy, fr.h, spr->h);
  int c0 = std::max(cols.from, icols.from), c1 = std::min(cols.to, icols.to);
  for (int r = std::max(rows.from, irows.from); r < std::min(rows.to, irows.to); r++)
    for (int c = c0; c < c1; c++)
      icon[(size_t)(fr.dy + r) * spr->w + (size_t)(fr.dx + c)] = atlas.pixels[(size_t)(fr.y + r) * atlas.w + (size_t)(fr.x + c)];
  return icon;
}

void spr_load() {
  spr_free();
  const world_sprite_t *icon = nullptr;
  if (world.numatlas > 0) {
    icon = spr_get(world.theme[68].cat, world.theme[68].idx, 0);
    spr_atlases.resize((size_t)world.numatlas);
  }
  for (size_t i = 0; i < spr_atlases.size() && i < world.atlas.size(); i++) {
    spr_atlas_t &a = spr_atlases[i];
    if (!load_png(world.atlas[i], "atlas", 3, (int)i, a.pixels, a.w, a.h)) continue;
    if (icon && icon->frame[0].atlas == (int)i) set_icon(icon, a);
    if (!make_texture(a)) a = spr_atlas_t{};
  }
  find_solid();
  for (int e = 0; e < 5; e++) spr_cursors[e] = spr_get(world.theme[e].cat, world.theme[e].idx, 0);
  ui_calcmetrics();
}

void spr_free() {
  spr_generation++;
  for (spr_atlas_t &a : spr_atlases)
    if (a.tex) SDL_DestroyTexture(a.tex);
  spr_atlases.clear();
  spr_atlases.shrink_to_fit();
  for (const world_sprite_t *&c : spr_cursors) c = nullptr;
  for (solid_t &c : solid) c = {};
}

void spr_setalpha(int alpha) {
  for (spr_atlas_t &a : spr_atlases)
    if (a.tex) SDL_SetTextureAlphaMod(a.tex, (uint8_t)alpha);
}

SDL_Texture *spr_loadbg(int n, int *w, int *h, bool *opaque, std::vector<uint32_t> *argb) {
  if (w && h) *w = *h = 0;
  if (opaque) *opaque = false;
  if (argb) argb->clear();
  if (n < 0 || n >= world.numimg || (size_t)n >= world.img.size() || !main_renderer) return nullptr;
  std::vector<uint32_t> pixels;
  int iw, ih;
  if (!load_png(world.img[(size_t)n], "background", 4, n, pixels, iw, ih)) return nullptr;
  SDL_Texture *t = SDL_CreateTexture(main_renderer, SPR_TEXTURE_FORMAT, SDL_TEXTUREACCESS_STREAMING, iw, ih);
  if (!t) return nullptr;
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_BLEND);
  std::vector<uint32_t> conv(pixels.size());
  SDL_ConvertPixels(iw, ih, SDL_PIXELFORMAT_ABGR8888, pixels.data(), iw * 4, SPR_TEXTURE_FORMAT, conv.data(), iw * 4);
  void *dst;
  int pitch;
  if (SDL_LockTexture(t, nullptr, &dst, &pitch) != 0) {
    SDL_DestroyTexture(t);
    return nullptr;
  }
  // The lock's rows may be longer than the image's.
  for (int y = 0; y < ih; y++) memcpy((uint8_t *)dst + (size_t)y * (size_t)pitch, &conv[(size_t)y * (size_t)iw], (size_t)iw * 4);
  SDL_UnlockTexture(t);
  if (w && h) *w = iw, *h = ih;
  if (argb) *argb = std::move(conv);
  if (opaque) *opaque = std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p >> 24 == 0xFF; });
  return t;
}

int spr_image(const world_sprref_t &ref) {
  return ref.cat == 4 && ref.idx >= 0 && ref.idx != WORLD_NOSPR ? ref.idx : -1;
}

const world_sprite_t *spr_get(int c, int n, int d) {
  if (c < 0 || c > 3 || n < 0 || n >= world.numspr[c] || d < 0 || d > 7) return nullptr;
  const std::vector<world_sprite_t> &table = world.spr[c];
  size_t base = (size_t)n * 8;
  if (base + 8 > table.size()) return nullptr;
  const world_sprite_t *s = &table[base + (size_t)d];
  if (s->frame.empty() && d > 0) s = &table[base + (size_t)d - 1];
  if (s->frame.empty()) s = &table[base];
  return s->frame.empty() ? nullptr : s;
}

int spr_animframe(int type, int count, int t) {
  if (count <= 1) return 0;
  if (t < 0) t = (int)(ticks_now() / 100);
  switch (type) {
    case SPR_ANIM_ONCE:
      // The last frame holds for 8 + 1 steps before the cycle starts again.
      t %= count + 8;
      return t < count ? t : count - 1;
    case SPR_ANIM_BOUNCE:
      t %= 2 * count - 2;
      return t < count ? t : 2 * count - t - 2;
    case SPR_ANIM_LOOP: return t % count;
    default: return 0;
  }
}

namespace {

struct turn_t {
  double angle;
  SDL_RendererFlip flip, mirrored;
};

// The renderer flips before it turns. A mirrored frame must show the
// unmirrored picture mirrored, so a quarter turn takes the vertical flip,
// which the turn makes horizontal on the screen.
const turn_t turns[6] = {
    {0, SDL_FLIP_NONE, SDL_FLIP_HORIZONTAL},
    {0, SDL_FLIP_VERTICAL, (SDL_RendererFlip)(SDL_FLIP_HORIZONTAL | SDL_FLIP_VERTICAL)},
    {0, SDL_FLIP_HORIZONTAL, SDL_FLIP_NONE},
    {90, SDL_FLIP_NONE, SDL_FLIP_VERTICAL},
    {180, SDL_FLIP_NONE, SDL_FLIP_HORIZONTAL},
    {270, SDL_FLIP_NONE, SDL_FLIP_VERTICAL},
};

}  // namespace

bool spr_solid(const world_sprite_t *spr, int f) {
  for (int c = 0; c < 4; c++) {
    const std::vector<world_sprite_t> &t = world.spr[c];
    std::less<const world_sprite_t *> before;
    if (t.empty() || before(spr, t.data()) || !before(spr, t.data() + t.size())) continue;
    size_t i = (size_t)(spr - t.data());
    const solid_t &k = solid[c];
    // Flags of another loading of the sprites are not this record's.
    if (i + 1 >= k.first.size() || k.first[i + 1] - k.first[i] != spr->frame.size() || f < 0 ||
        (size_t)f >= spr->frame.size())
      return false;
    return k.flag[k.first[i] + (size_t)f];
  }
  return false;
}

namespace {

// Where spr_draw puts a frame, as the renderer is asked to draw it.
struct place_t {
  int atlas_index, transform;
  int box_w, box_h;             // the sprite's box as drawn
  int64_t dx, dy, dw, dh;       // the destination, from the point drawn at
  const spr_atlas_t *atlas;
  SDL_Texture *tex;
  SDL_Rect src, dst;
  const turn_t *turn;
  SDL_RendererFlip flip;
  int f;
};

// Where spr_draw puts a frame relative to the point it is drawn at; false
// when the frame draws nothing anywhere: missing, or outside its page.
bool shape(const world_sprite_t *spr, int f, int mirror, int w, int h, place_t &p) {
  if (!spr || spr->frame.empty()) return false;
  if (w < 1) w = spr->w;
  if (h < 1) h = spr->h;
  if (f < 0 || (size_t)f >= spr->frame.size()) f = 0;
  const world_frame_t &fr = spr->frame[(size_t)f];
  if (fr.atlas < 0 || (size_t)fr.atlas >= spr_atlases.size() || spr->w == 0 || spr->h == 0) return false;
  const spr_atlas_t &atlas = spr_atlases[(size_t)fr.atlas];
  if (!atlas.tex) return false;
  int64_t ox = mirror ? (int64_t)spr->w - fr.w - fr.dx : fr.dx;
  int64_t dx = ox, dy = fr.dy, dw = fr.w, dh = fr.h;
  // At the sprite's own size the scaling is the identity; the divisions
  // are the dearest part of a tile's placing.
  if (w != spr->w) dx = (int64_t)w * ox / spr->w, dw = (int64_t)w * fr.w / spr->w;
  if (h != spr->h) dy = (int64_t)h * fr.dy / spr->h, dh = (int64_t)h * fr.h / spr->h;
  // A rectangle reaching past its page is cut, and the destination with it,
  // so that nothing outside is read and no renderer is asked to scale a
  // picture far larger than the page.
  int sw = px_clip(fr.x, fr.w, atlas.w).to, sh = px_clip(fr.y, fr.h, atlas.h).to;
  if (fr.x < 0 || fr.y < 0 || sw <= 0 || sh <= 0) return false;
  if (sw < fr.w) dw = dw * sw / fr.w;
  if (sh < fr.h) dh = dh * sh / fr.h;
  p.atlas_index = fr.atlas;
  p.atlas = &atlas;
  p.tex = atlas.tex;
  p.box_w = w, p.box_h = h;
  p.dx = dx, p.dy = dy, p.dw = dw, p.dh = dh;
  p.src = {fr.x, fr.y, sw, sh};
  p.transform = fr.transform >= 0 && fr.transform <= 5 ? fr.transform : 0;
  p.turn = &turns[p.transform];
  p.flip = mirror ? p.turn->mirrored : p.turn->flip;
  p.f = f;
  return true;
}

// Whether a sprite's box of box_w x box_h drawn at (x, y) can reach the
// window: culled before any renderer call, as this runs per tile and layer.
bool box_reaches(int box_w, int box_h, int x, int y) {
  return (int64_t)x + box_w >= 0 && (int64_t)x - box_w < main_win_w && (int64_t)y + box_h >= 0 &&
         (int64_t)y - box_h < main_win_h;
}

// Whether a copy to (dx, dy), dw x dh, can reach the window.
bool copy_reaches(int64_t dx, int64_t dy, int64_t dw, int64_t dh) {
  // Turned about its centre, the picture stays within the larger side.
  int64_t reach = std::max(dw, dh);
  return dx + reach >= 0 && dx - reach < main_win_w && dy + reach >= 0 && dy - reach < main_win_h;
}

bool place(int x, int y, const world_sprite_t *spr, int f, int mirror, int w, int h, place_t &p) {
  if (!spr || !box_reaches(w < 1 ? spr->w : w, h < 1 ? spr->h : h, x, y) || !shape(spr, f, mirror, w, h, p) ||
      !copy_reaches(x + p.dx, y + p.dy, p.dw, p.dh))
    return false;
  p.dst = {(int)(x + p.dx), (int)(y + p.dy), (int)p.dw, (int)p.dh};
  return true;
}

bool straight(const place_t &p) { return p.turn->angle == 0 && p.flip == SDL_FLIP_NONE; }

// Whether a placed frame is copied unturned and unscaled, and all of it is
// opaque: it then paints its destination whole.
bool whole(const place_t &p, const world_sprite_t *spr) {
  return straight(p) && p.dw == p.src.w && p.dh == p.src.h && spr_solid(spr, p.f);
}

// The copy spr_draw makes of a frame of a page at alpha a; solid: an
// unturned, unscaled frame of only opaque pixels.
cmp_copy_t copy_of(const spr_atlas_t &at, const SDL_Rect &src, const SDL_Rect &dst, const turn_t &turn,
                   SDL_RendererFlip flip, uint8_t a, bool solid) {
  // An opaque frame copied unturned, unscaled and unfaded gives the same
  // pixels without blending, at a fraction of the software renderer's cost.
  bool plain = spr_solid_copy && a == 255 && solid;
  bool cpu = at.argb.size() == (size_t)at.w * (size_t)at.h && at.runs.size() == at.argb.size();
  return {at.tex, src, dst, turn.angle, flip, a, plain,
          cpu ? at.argb.data() : nullptr, at.w, at.h, cpu ? at.runs.data() : nullptr, false};
}

}  // namespace

spr_shape_t spr_shape(const world_sprite_t *spr, int f) {
  spr_shape_t s{};
  place_t p;
  if (!shape(spr, f, 0, 0, 0, p)) return s;
  // At its own size a frame cut by its page is cut on the window alike.
  s.at = {p.src, 0, 0, p.atlas_index, (uint8_t)p.transform, whole(p, spr)};
  s.box_w = p.box_w, s.box_h = p.box_h;
  s.dx = p.dx, s.dy = p.dy, s.dw = p.dw, s.dh = p.dh;
  s.ok = true;
  return s;
}

bool spr_place_shape(const spr_shape_t &s, int x, int y, spr_placed_t *out) {
  if (!s.ok || !box_reaches(s.box_w, s.box_h, x, y) || !copy_reaches(x + s.dx, y + s.dy, s.dw, s.dh)) return false;
  *out = s.at;
  out->x = (int)(x + s.dx), out->y = (int)(y + s.dy);
  return true;
}

bool spr_place(int x, int y, const world_sprite_t *spr, int f, spr_placed_t *out) {
  return spr_place_shape(spr_shape(spr, f), x, y, out);
}

SDL_Rect spr_extent(const spr_placed_t &p) {
  SDL_Rect r{p.x, p.y, p.src.w, p.src.h};
  if (turns[p.turn].angle != 90 && turns[p.turn].angle != 270) return r;
  // Turned a quarter about its centre, with a pixel of room either way for
  // the renderer's rounding of that centre.
  int cx2 = 2 * r.x + r.w, cy2 = 2 * r.y + r.h;
  return {(cx2 - r.h) / 2 - 1, (cy2 - r.w) / 2 - 1, r.h + 2, r.w + 2};
}

cmp_copy_t spr_copy(const spr_placed_t &p) {
  const turn_t &t = turns[p.turn];
  return copy_of(spr_atlases[(size_t)p.atlas], p.src, {p.x, p.y, p.src.w, p.src.h}, t, t.flip, 255, p.cover);
}

void spr_draw(int x, int y, const world_sprite_t *spr, int f, int mirror, int w, int h, int alpha) {
  place_t p;
  if (!place(x, y, spr, f, mirror, w, h, p)) return;
  uint8_t a = (uint8_t)alpha;
  cmp_copy_t c = copy_of(*p.atlas, p.src, p.dst, *p.turn, p.flip, a, a == 255 && whole(p, spr));
  if (!cmp_record(c)) cmp_issue(c);
}

void spr_blit(uint32_t *pixels, int W, int H, int pitch, int x, int y, int aw, int ah, const world_sprite_t *spr,
              int f, const uint32_t *palette) {
  if (!pixels || !spr || spr->frame.empty() || W <= 0 || H <= 0 || pitch < 4 || aw <= 0 || ah <= 0 || x > W ||
      y > H || (int64_t)x + spr->w < 0 || (int64_t)y + spr->h < 0)
    return;
  int n = (int)spr->frame.size();
  f = f < 0 ? 0 : f % n;
  const world_frame_t &fr = spr->frame[(size_t)f];
  if (fr.atlas < 0 || (size_t)fr.atlas >= spr_atlases.size()) return;
  const spr_atlas_t &atlas = spr_atlases[(size_t)fr.atlas];
  if (atlas.pixels.empty()) return;
  // The frame's rectangle is clipped to its page: nothing outside is read.
  int fw = px_clip(fr.x, fr.w, atlas.w).to, fh = px_clip(fr.y, fr.h, atlas.h).to;
  if (fr.x < 0 || fr.y < 0 || fw <= 0 || fh <= 0) return;
  bool turned = fr.transform == SPR_ROT90 || fr.transform == SPR_ROT270;
  int cw = turned ? spr->h : spr->w, ch = turned ? spr->w : spr->h;
  int pw = turned ? fh : fw, ph = turned ? fw : fh;
  if (cw <= 0 || ch <= 0) return;
  // The source pixel of placed column c, row r is first + c * dc + r * dr.
  int64_t stride = atlas.w, x0 = fr.x, y0 = fr.y, first, dc, dr;
  switch (fr.transform) {
    case SPR_FLIPV: first = (y0 + fh - 1) * stride + x0, dc = 1, dr = -stride; break;
    case SPR_FLIPH: first = y0 * stride + x0 + fw - 1, dc = -1, dr = stride; break;
    case SPR_ROT90: first = (y0 + fh - 1) * stride + x0, dc = -stride, dr = 1; break;
    case SPR_ROT180: first = (y0 + fh - 1) * stride + x0 + fw - 1, dc = -1, dr = -stride; break;
    case SPR_ROT270: first = y0 * stride + x0 + fw - 1, dc = stride, dr = -1; break;
    default: first = y0 * stride + x0, dc = 1, dr = stride; break;
  }
  // What may be written: the area, inside the buffer.
  int64_t left = std::max<int64_t>(x, 0), right = std::min<int64_t>((int64_t)x + aw, W);
  int64_t top = std::max<int64_t>(y, 0), bottom = std::min<int64_t>((int64_t)y + ah, H);
  const uint32_t *src = atlas.pixels.data();
  for (int64_t cy = y; cy < bottom; cy += ch) {
    int64_t py = cy + fr.dy;
    int64_t r0 = std::max<int64_t>(0, top - py), r1 = std::min<int64_t>(ph, bottom - py);
    if (r0 >= r1) continue;
    for (int64_t cx = x; cx < right; cx += cw) {
      int64_t px = cx + fr.dx;
      int64_t c0 = std::max<int64_t>(0, left - px), c1 = std::min<int64_t>(pw, right - px);
      if (c0 >= c1) continue;
      for (int64_t r = r0; r < r1; r++) {
        uint32_t *row = px_row(pixels, pitch, (int)(py + r));
        const uint32_t *s = src + first + r * dr;
        for (int64_t c = c0; c < c1; c++) ui_dye(&row[px + c], s[c * dc], palette);
      }
    }
  }
}
