// The map renderer: the centre map's parallax pictures behind and in front
// of the tile layers of the nine maps of a grid, square or isometric, around
// the grid's camera. Only the tiles that can reach the window are looked at,
// in the order a full pass would draw them, so a frame costs what the window
// shows, not what the maps hold.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

#include "compose.h"
#include "main.h"
#include "sprite.h"
#include "state.h"
#include "view.h"
#include "world.h"

view_stats_t view_stats;
bool view_cull = true;
bool view_occlude = true;

namespace {

// How far a category-1 sprite, drawn bottom-centred on a point, reaches from
// it: left, right, up and down, over every frame of every sprite.
struct reach_t {
  int64_t left = 0, right = 0, up = 0, down = 0;
};

// Worked out once for each loading of the sprites.
unsigned reach_generation = ~0u;
reach_t reach_cached;

reach_t tile_reach() {
  if (reach_generation == spr_generation) return reach_cached;
  reach_t r;
  for (const world_sprite_t &s : world.spr[1])
    for (const world_frame_t &f : s.frame) {
      // A quarter turn about the frame's centre can reach half the larger
      // side further out.
      int64_t turn = std::max(f.w, f.h) / 2 + 1;
      int64_t x = (int64_t)f.dx - s.w / 2, y = (int64_t)f.dy - s.h;
      r.left = std::max(r.left, turn - x);
      r.right = std::max(r.right, x + f.w + turn);
      r.up = std::max(r.up, turn - y);
      r.down = std::max(r.down, y + f.h + turn);
    }
  reach_generation = spr_generation;
  reach_cached = r;
  return r;
}

int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// The indices i, clamped to 0..n-1, for which base + i x step may fall
// between lo and hi; first > last when none.
struct range_t {
  int64_t first, last;
};
range_t steps(int64_t base, int64_t step, int64_t lo, int64_t hi, int64_t n) {
  if (!view_cull) return {0, n - 1};
  if (step <= 0) return base >= lo && base <= hi ? range_t{0, n - 1} : range_t{0, -1};
  int64_t first = floor_div(lo - base, step), last = floor_div(hi - base, step) + 1;
  return {std::max<int64_t>(first, 0), std::min(last, n - 1)};
}

struct pass_t {
  map_grid_t *grid;
  int64_t s, lg;
  bool has[9];  // slot holds a map with tile data
  int alpha;
  bool game;  // not a cutscene's grid: the ground overrides show
};

// The tile a grid's map holds in a cell of a layer, with the world's ground
// overrides when game is set; false outside it.
bool tile_value(map_grid_t *grid, bool game, int layer, int slot, int offset, int col, int row, uint16_t *v) {
  if (!grid || slot < 0 || slot > 8 || !grid->slot[slot]) return false;
  const map_t *m = grid->slot[slot];
  size_t s = (size_t)world.mapsize, at = (size_t)col + (size_t)row * s;
  if (col < 0 || row < 0 || (size_t)col >= s || (size_t)row >= s || (size_t)offset + at >= m->tiles.size())
    return false;
  *v = m->tiles[(size_t)offset + at];
  if (layer == 4 && game && m->index >= 0 && (size_t)m->index < world.ground.size()) {
    const std::vector<uint16_t> &g = world.ground[(size_t)m->index];
    if (g.size() == s * s) *v = g[at];
  }
  return true;
}

// The sprite and frame a tile of a grid's map shows now, or none.
const world_sprite_t *tile_sprite(map_grid_t *grid, int layer, int slot, int offset, int col, int row, int *f) {
  // The world's ground overrides show in the game, never in a cutscene's
  // copy of the same map.
  uint16_t v;
  if (!tile_value(grid, grid != cutscene_grid(), layer, slot, offset, col, row, &v)) return nullptr;
  const world_sprite_t *spr = spr_get(1, v, 0);
  if (spr) *f = spr_animframe(spr->anim, (int)spr->frame.size(), -1);
  return spr;
}

// What each tile value shows, worked out once for each loading of the
// sprites: its sprite's box and animation, and its frames shaped for
// placing. A frame places tens of thousands of tiles.
struct tile_kind_t {
  bool shown = false;
  int anim = 0, frames = 0, w = 0, h = 0;
  size_t first = 0;  // its frames' shapes
};
struct tile_kinds_t {
  unsigned generation = ~0u;
  std::vector<tile_kind_t> kinds;
  std::vector<spr_shape_t> shapes;
};

const tile_kinds_t &tile_kinds() {
  static tile_kinds_t t;
  if (t.generation == spr_generation) return t;
  t = {};
  t.generation = spr_generation;
  t.kinds.resize((size_t)std::max(world.numspr[1], 0));
  for (size_t v = 0; v < t.kinds.size(); v++) {
    const world_sprite_t *spr = spr_get(1, (int)v, 0);
    if (!spr) continue;
    t.kinds[v] = {true, spr->anim, (int)spr->frame.size(), spr->w, spr->h, t.shapes.size()};
    for (size_t f = 0; f < spr->frame.size(); f++) t.shapes.push_back(spr_shape(spr, (int)f));
  }
  return t;
}

void tile_at(const pass_t &p, int layer, int64_t c, int64_t r, int64_t x, int64_t y) {
  int slot = (int)((c >> p.lg) + 3 * (r >> p.lg));
  if (!p.has[slot]) return;
  view_stats.visited++;
  view_tile(p.grid, layer, slot, (int)(layer * p.s * p.s), (int)(c & (p.s - 1)), (int)(r & (p.s - 1)), (int)x, (int)y,
            p.alpha);
}

// What the tile of a layer at cell (c, r) of the grid shows, or none;
// counted in visited as looked at.
const tile_kind_t *grid_tile(const pass_t &p, const tile_kinds_t &kinds, int layer, int64_t c, int64_t r,
                             int64_t &visited) {
  int slot = (int)((c >> p.lg) + 3 * (r >> p.lg));
  if (!p.has[slot]) return nullptr;
  visited++;
  uint16_t v;
  if (!tile_value(p.grid, p.game, layer, slot, (int)(layer * p.s * p.s), (int)(c & (p.s - 1)), (int)(r & (p.s - 1)), &v) ||
      v >= kinds.kinds.size() || !kinds.kinds[v].shown)
    return nullptr;
  return &kinds.kinds[v];
}

// The cells whose tiles can reach the window, in the order a full pass
// draws them: f(c, r, x, y) with the point the tile stands on. Square maps
// go row by row over rows x cols; isometric ones diagonal by diagonal.
struct cells_t {
  int64_t s, tw, th, ox, oy;
  range_t rows, cols, diag, across;

  template <class F> void each(F &&f) const {
    int64_t n = 3 * s;
    if (world.mapkind == MAP_KIND_ORTHO) {
      for (int64_t r = rows.first; r <= rows.last; r++)
        for (int64_t c = cols.first; c <= cols.last; c++) f(c, r, (c - s) * tw + ox, (r - s + 1) * th + oy);
      return;
    }
    // Diagonal d = c + r sets the height, e = c - r the column on screen.
    int64_t hw = tw / 2, hh = th / 2, e0 = across.first - (n - 1), e1 = across.last - (n - 1);
    for (int64_t d = diag.first; d <= diag.last; d++) {
      int64_t c0 = std::max({(int64_t)0, d - (n - 1), -floor_div(-(d + e0), 2)});
      int64_t c1 = std::min({n - 1, d, floor_div(d + e1, 2)});
      for (int64_t c = c0; c <= c1; c++) {
        int64_t r = d - c;
        f(c, r, (c - r) * hw + s * hw + ox, (c + r - 2 * s) * hh + th + oy);
      }
    }
  }
};

// A tile as this frame draws it, in cell k of its layer.
struct placed_t {
  uint32_t k;
  spr_placed_t at;
};

// A tile of a cell that paints a rectangle opaque.
struct cover_t {
  int layer;  // position in the drawing order, -1 for none
  SDL_Rect r;
};

// Of a cell's tiles that paint opaque: the topmost, and the topmost that
// paints all of the cell's box.
struct covers_t {
  cover_t top, full;
};

bool contains(const SDL_Rect &a, const SDL_Rect &b) {
  return b.x >= a.x && b.y >= a.y && (int64_t)b.x + b.w <= (int64_t)a.x + a.w && (int64_t)b.y + b.h <= (int64_t)a.y + a.h;
}

// The tile layers in drawing order; the view's people stand where layers 5
// and 6 would be drawn, before layer 7.
constexpr int DRAWN[] = {0, 1, 2, 3, 4, 7, 8, 9, 10};
constexpr int NDRAWN = (int)(sizeof DRAWN / sizeof DRAWN[0]);

// The tile layers drawn at full opacity with what an opaque tile of the
// same cell above hides left out: the final pixels are the same, as an
// opaque copy replaces whatever lay under it. Every tile is looked at
// once, the layers side by side on the compositor's threads, then drawn in
// order. Cells are numbered in the order cells_t visits them, the same in
// every layer.
struct hiding_t {
  // A tile of a layer that paints a rectangle opaque, in cell k; full: all
  // of the cell's box.
  struct found_t {
    uint32_t k;
    bool full;
    SDL_Rect r;
  };
  // What looking at one layer finds.
  struct layer_t {
    std::vector<placed_t> tiles;  // the tiles that draw something
    std::vector<found_t> covers;
    std::vector<cmp_copy_t> copies;  // of the tiles drawn
    int64_t visited, hidden;
  };
  const pass_t &p;
  const cells_t &g;
  layer_t (&layers)[NDRAWN];
  std::vector<covers_t> &covers;
  size_t n = 0;  // cells a layer

  void look_layer(int li, const tile_kinds_t &kinds, int now) const {
    layer_t &l = layers[li];
    l.tiles.clear();
    l.covers.clear();
    l.visited = 0;
    uint32_t k = 0;
    g.each([&](int64_t c, int64_t r, int64_t x, int64_t y) {
      uint32_t at = k++;
      const tile_kind_t *kind = grid_tile(p, kinds, DRAWN[li], c, r, l.visited);
      if (!kind) return;
      const spr_shape_t &shape = kinds.shapes[kind->first + (size_t)spr_animframe(kind->anim, kind->frames, now)];
      spr_placed_t t;
      if (!spr_place_shape(shape, (int)(x - kind->w / 2), (int)(y - kind->h), &t)) return;
      l.tiles.push_back({at, t});
      if (!t.cover) return;
      SDL_Rect rect{t.x, t.y, t.src.w, t.src.h};
      SDL_Rect box{(int)(x - g.tw / 2), (int)(y - g.th), (int)g.tw, (int)g.th};
      l.covers.push_back({at, contains(rect, box), rect});
    });
  }

  void look() {
    n = 0;
    g.each([&](int64_t, int64_t, int64_t, int64_t) { n++; });
    const tile_kinds_t &kinds = tile_kinds();
    int now = (int)(ticks_now() / 100);  // the animations' time, one for the frame
    cmp_parallel(NDRAWN, [&](int li) { look_layer(li, kinds, now); });
    // The topmost covers of each cell: the layers in drawing order.
    covers.assign(n, covers_t{{-1, {}}, {-1, {}}});
    for (int li = 0; li < NDRAWN; li++) {
      view_stats.visited += layers[li].visited;
      for (const found_t &f : layers[li].covers) {
        covers[f.k].top = {li, f.r};
        if (f.full) covers[f.k].full = {li, f.r};
      }
    }
  }

  // Whether every square cell on the window is painted opaque by one of its
  // tiles: then nothing drawn before the tiles shows. The boxes of square
  // cells tile the plane; isometric ones do not, and are never taken as
  // covering it.
  bool window_covered() const {
    if (world.mapkind != MAP_KIND_ORTHO || n == 0) return false;
    int64_t tw = g.tw, th = g.th, left = g.ox - g.s * tw - tw / 2, top = g.oy - g.s * th;  // cell (0, 0)'s box
    int64_t c0 = floor_div(-tw - left, tw) + 1, c1 = floor_div(main_win_w - left - 1, tw);
    int64_t r0 = floor_div(-th - top, th) + 1, r1 = floor_div(main_win_h - top - 1, th);
    if (c0 < g.cols.first || c1 > g.cols.last || r0 < g.rows.first || r1 > g.rows.last) return false;
    int64_t nc = g.cols.last - g.cols.first + 1;
    for (int64_t r = r0; r <= r1; r++)
      for (int64_t c = c0; c <= c1; c++)
        if (covers[(size_t)((r - g.rows.first) * nc + (c - g.cols.first))].full.layer < 0) return false;
    return true;
  }

  // The copies of a layer's tiles that nothing above hides, in order.
  void sort_layer(int li) const {
    layer_t &l = layers[li];
    l.copies.clear();
    l.hidden = 0;
    for (const placed_t &t : l.tiles) {
      const covers_t &c = covers[t.k];
      if (c.top.layer > li || c.full.layer > li) {
        SDL_Rect e = spr_extent(t.at);
        auto hides = [&](const cover_t &above) { return above.layer > li && contains(above.r, e); };
        if (hides(c.top) || hides(c.full)) {
          l.hidden++;
          continue;
        }
      }
      l.copies.push_back(spr_copy(t.at));
    }
  }

  void sort() {
    cmp_parallel(NDRAWN, [&](int li) { sort_layer(li); });
    for (const layer_t &l : layers) view_stats.hidden += l.hidden;
  }

  void draw(int li) const {
    if (cmp_record(layers[li].copies)) return;
    for (const cmp_copy_t &c : layers[li].copies) cmp_issue(c);
  }
};

struct standing_t {
  int64_t x, y;  // the feet on the window
  const entity_t *e;
  const std::vector<world_sprref_t> *look;
  bool walking;
};

// The parallax pictures a grid shows, as far as they can be drawn.
size_t pictures(const map_grid_t *grid) {
  if (!grid || grid->bg_count <= 0 || !grid->slot[4]) return 0;
  return std::min({(size_t)grid->bg_count, grid->slot[4]->parallax.size(), grid->bg_tex.size(), grid->bg_size.size() / 2});
}

// Whether an opaque picture behind the tiles paints the whole window: the
// pictures are tiled over all of it.
bool back_covers(const map_grid_t *grid) {
  size_t n = pictures(grid);
  for (size_t i = 0; i < n; i++)
    if (grid->bg_tex[i] && grid->slot[4]->parallax[i].pass == 1 && grid->bg_size[2 * i] > 0 &&
        grid->bg_size[2 * i + 1] > 0 && i < grid->bg_opaque.size() && grid->bg_opaque[i])
      return true;
  return false;
}

// The local player's look: the sprites of its chosen character options, or
// of each category's first option when it has chosen none.
std::vector<world_sprref_t> player_look(const user_t &u) {
  std::vector<world_sprref_t> look;
  for (size_t c = 0; c < world.charopt.size(); c++) {
    const std::vector<world_option_t> &opts = world.charopt[c].opt;
    size_t o = c < u.options.size() && u.options[c] >= 0 ? (size_t)u.options[c] : u.options.empty() ? 0 : opts.size();
    if (o < opts.size()) look.insert(look.end(), opts[o].spr.begin(), opts[o].spr.end());
  }
  return look;
}

// The player and the NPC instances on the grid's maps, in the order of their
// feet from the top of the window down. They stand as a tile's sprite stands
// on the tile they are on: square, on its bottom edge below the point the
// tile drawing takes for it; isometric, on the middle of the diamond.
void entities(map_grid_t *grid, int64_t ox, int64_t oy, int alpha) {
  std::lock_guard<std::recursive_mutex> l(state_lock);
  int s = world.mapsize, x0, y0, cx, cy, rx, ry;
  map_to_screen(0, 0, &x0, &y0);
  map_to_screen(s, 0, &cx, &cy);
  map_to_screen(0, s, &rx, &ry);
  std::vector<world_sprref_t> mine;
  std::vector<standing_t> all;
  auto add = [&](const entity_t &e, const std::vector<world_sprref_t> *look, bool walking) {
    for (int slot = 0; slot < 9; slot++) {
      if (!grid->slot[slot] || grid->slot[slot]->index != e.map) continue;
      int64_t dc = slot % 3 - 1, dr = slot / 3 - 1;
      int64_t x = ox + e.x + dc * (cx - x0) + dr * (rx - x0), y = oy + e.y + dc * (cy - y0) + dr * (ry - y0);
      if (world.mapkind == MAP_KIND_ORTHO) x -= world.tilew / 2, y += 1;
      else y += world.tileh / 2;
      // Far off the window (a saved position can be anything): not drawn,
      // and never wrapped into it by the renderer's int coordinates.
      if (x < -(1 << 30) || x > (1 << 30) || y < -(1 << 30) || y > (1 << 30)) return;
      all.push_back({x, y, &e, look, walking});
      return;
    }
  };
  if (!world.user.empty() && world.user[0]) {
    mine = player_look(*world.user[0]);
    add(world.user[0]->ent, &mine, view_speed[0] || view_speed[1]);
  }
  for (const state_npc_t &n : world.npcinst)
    if (n.npctype >= 0 && (size_t)n.npctype < world.npc.size()) add(n.ent, &world.npc[(size_t)n.npctype].spr, false);
  std::stable_sort(all.begin(), all.end(), [](const standing_t &a, const standing_t &b) { return a.y < b.y; });
  for (const standing_t &st : all)
    for (const world_sprref_t &ref : *st.look) {
      const world_sprite_t *spr = spr_get(ref.cat, ref.idx, st.e->dir);
      if (!spr) continue;
      int f = st.walking ? spr_animframe(spr->anim, (int)spr->frame.size(), -1) : 0;
      spr_draw((int)(st.x - spr->w / 2), (int)(st.y - spr->h), spr, f, 0, 0, 0, alpha);
    }
}

}  // namespace

void view_render(map_grid_t *grid, double, int alpha) {
  view_stats = {};
  if (!grid || !grid->slot[4]) return;
  int64_t s = world.mapsize, tw = world.tilew, th = world.tileh;
  if (s <= 0 || (s & (s - 1))) return;
  grid->cam_x = grid->target_x;
  grid->cam_y = grid->target_y;
  int64_t W = main_win_w, H = main_win_h;
  int64_t ox = W / 2 - grid->cam_x, oy = H / 2 - grid->cam_y;
  pass_t p{grid, s, __builtin_ctzll((uint64_t)s), {}, alpha, grid != cutscene_grid()};
  size_t cells = (size_t)(MAP_LAYERS * s * s);
  for (int i = 0; i < 9; i++) p.has[i] = grid->slot[i] && grid->slot[i]->tiles.size() == cells;
  reach_t reach = tile_reach();
  int64_t n = 3 * s, hw = tw / 2, hh = th / 2;
  // A tile whose anchor lies outside these bounds cannot touch the window.
  int64_t xlo = -reach.right, xhi = W + reach.left, ylo = -reach.down, yhi = H + reach.up;
  cells_t g{s, tw, th, ox, oy,
            steps(oy + (1 - s) * th, th, ylo, yhi, n), steps(ox - s * tw, tw, xlo, xhi, n),
            steps(oy + th - 2 * s * hh, hh, ylo, yhi, 2 * n - 1), steps(ox + (s - (n - 1)) * hw, hw, xlo, xhi, 2 * n - 1)};
  bool people = grid == &view_maps;
  if (view_cull && view_occlude && alpha == 255) {
    static hiding_t::layer_t layers[NDRAWN];
    static std::vector<covers_t> covers;
    hiding_t h{p, g, layers, covers};
    h.look();
    h.sort();
    bool covered = h.window_covered();
    bool composed = cmp_begin(covered || back_covers(grid));
    if (!covered) view_parallax(grid, 1, alpha);
    for (int li = 0; li < NDRAWN; li++) {
      if (DRAWN[li] == 7 && people) entities(grid, ox, oy, alpha);
      h.draw(li);
    }
    view_parallax(grid, 0, alpha);
    if (composed) cmp_end();
    return;
  }
  view_parallax(grid, 1, alpha);
  for (int layer : DRAWN) {
    if (layer == 7 && people) entities(grid, ox, oy, alpha);
    g.each([&](int64_t c, int64_t r, int64_t x, int64_t y) { tile_at(p, layer, c, r, x, y); });
  }
  view_parallax(grid, 0, alpha);
}

void view_tile(map_grid_t *grid, int layer, int slot, int offset, int col, int row, int x, int y, int alpha) {
  int f = 0;
  const world_sprite_t *spr = tile_sprite(grid, layer, slot, offset, col, row, &f);
  if (spr) spr_draw(x - spr->w / 2, y - spr->h, spr, f, 0, 0, 0, alpha);
}

void view_parallax(map_grid_t *grid, int pass, int alpha) {
  size_t n = pictures(grid);
  if (n == 0) return;
  std::vector<map_parallax_t> &layers = grid->slot[4]->parallax;
  uint32_t now = ticks_now();
  int64_t W = main_win_w, H = main_win_h;
  for (size_t i = 0; i < n; i++) {
    map_parallax_t &p = layers[i];
    SDL_Texture *tex = grid->bg_tex[i];
    int64_t w = grid->bg_size[2 * i], h = grid->bg_size[2 * i + 1];
    if (!tex || p.pass != pass || w <= 0 || h <= 0) continue;
    if (ticks_before(p.last + (uint32_t)((int64_t)p.period * 10), now)) {
      p.last = now;
      int64_t x = (int64_t)p.offx + p.speedx, y = (int64_t)p.offy + p.speedy;
      if (w + x < 0 && p.speedx < 0) x += 2 * w;
      if (x > W && p.speedx > 0) x -= 2 * w;
      if (h + y < 0 && p.speedy < 0) y += 2 * h;
      if (y > H && p.speedy > 0) y -= 2 * h;
      // A layer faster than twice its picture drifts past the wrap; folding
      // by whole pictures keeps the same tiling without overflowing.
      p.offx = (int32_t)(x > INT32_MAX / 2 || x < -INT32_MAX / 2 ? x % (2 * w) : x);
      p.offy = (int32_t)(y > INT32_MAX / 2 || y < -INT32_MAX / 2 ? y % (2 * h) : y);
    }
    SDL_SetTextureAlphaMod(tex, (uint8_t)alpha);
    // An opaque picture drawn unfaded shows the same copied as blended.
    bool opaque = i < grid->bg_opaque.size() && grid->bg_opaque[i];
    bool plain = spr_solid_copy && alpha == 255 && opaque;
    SDL_SetTextureBlendMode(tex, plain ? SDL_BLENDMODE_NONE : SDL_BLENDMODE_BLEND);
    const std::vector<uint32_t> *cpu = i < grid->bg_pixels.size() ? &grid->bg_pixels[i] : nullptr;
    bool has_cpu = cpu && cpu->size() == (size_t)(w * h);
    // C++'s remainder takes the dividend's sign, as the tiling wants.
    int64_t y0 = ((int64_t)p.camy * grid->cam_y + p.offy) % h - h;
    int64_t x0 = ((int64_t)p.camx * grid->cam_x + p.offx) % w - w;
    for (int64_t y = y0; y < H; y += h)
      for (int64_t x = x0; x < W; x += w) {
        SDL_Rect dst{(int)x, (int)y, (int)w, (int)h};
        cmp_copy_t c{tex, {0, 0, (int)w, (int)h}, dst, 0, SDL_FLIP_NONE, (uint8_t)alpha, plain,
                     has_cpu ? cpu->data() : nullptr, (int)w, (int)h, nullptr, opaque};
        if (!cmp_record(c)) SDL_RenderCopy(main_renderer, tex, nullptr, &dst);
      }
  }
}
