// Atlases loaded for the renderer, frames drawn through it and read back,
// and the software copy into pixel buffers.
#include <map>

#include "canvas.h"
#include "capture.h"
#include "game.h"
#include "main.h"
#include "sdl.h"

namespace {

// The 4 x 4 frame of the transform tests, sixteen opaque colours named a to
// p row by row, in the middle of a 6 x 6 page whose border is '#'.
constexpr uint32_t BORDER = 0xFFFFFFFF;
uint32_t letter(int k) { return 0xFF000000 | (uint32_t)(k * 16 + 8) | (uint32_t)(255 - k * 16) << 8; }
std::map<uint32_t, char> letter_names() {
  std::map<uint32_t, char> n{{BORDER, '#'}};
  for (int k = 0; k < 16; k++) n[letter(k)] = (char)('a' + k);
  return n;
}
bytes letter_page() {
  std::vector<uint32_t> px(36, BORDER);
  for (int k = 0; k < 16; k++) px[(size_t)(1 + k / 4) * 6 + 1 + (size_t)(k % 4)] = letter(k);
  return gf::png(6, 6, px);
}

// Text grid of read-back pixels, w wide: '.' for black.
std::string grid_of(const std::vector<uint32_t> &px, int w, const std::map<uint32_t, char> &names) {
  std::string s;
  for (size_t i = 0; i < px.size(); i++) {
    auto it = names.find(px[i]);
    s += it != names.end() ? it->second : px[i] == WIN_BLACK ? '.' : '?';
    if ((int)(i + 1) % w == 0) s += '\n';
  }
  return s;
}

// Each row reversed: the picture as a mirror shows it.
std::string mirrored(std::string g) {
  for (size_t at = 0; at < g.size();) {
    size_t end = g.find('\n', at);
    std::reverse(g.begin() + (ptrdiff_t)at, g.begin() + (ptrdiff_t)end);
    at = end + 1;
  }
  return g;
}

struct SprDraw : GameTest {
  void SetUp() override {
    GameTest::SetUp();
    ASSERT_TRUE(sdl_up()) << SDL_GetError();
    sdl_clear();
  }
};

TEST_F(SprDraw, TransformsOnASquareFrameDrawnAndBlitted) {
  gf::builder g;
  g.unnamed_list(6, {g.add_asset(letter_page(), false)});
  // One frame per transform, all on the same rectangle.
  std::vector<gf::frame> frames;
  for (uint8_t t = 0; t <= 6; t++) frames.push_back({.transform = t, .x = 1, .y = 1, .w = 4, .h = 4});
  g.sprites(0, {{dir_of(0, 4, 4, frames)}});
  load(g);
  spr_load();
  ASSERT_EQ(spr_atlases.size(), 1u);
  const world_sprite_t *s = spr_get(0, 0, 0);
  ASSERT_NE(s, nullptr);

  const char *want[7] = {
      "abcd\nefgh\nijkl\nmnop\n",  // none
      "mnop\nijkl\nefgh\nabcd\n",  // flipped vertically
      "dcba\nhgfe\nlkji\nponm\n",  // flipped horizontally
      "miea\nnjfb\nokgc\nplhd\n",  // turned clockwise by 90
      "ponm\nlkji\nhgfe\ndcba\n",  // by 180
      "dhlp\ncgko\nbfjn\naeim\n",  // by 270
      "abcd\nefgh\nijkl\nmnop\n",  // an unknown transform draws as none
  };
  auto names = letter_names();
  for (int t = 0; t <= 6; t++) {
    for (int mirror = 0; mirror <= 1; mirror++) {
      sdl_clear();
      spr_draw(10, 20, s, t, mirror, 0, 0, 255);
      std::string expect = mirror ? mirrored(want[t]) : want[t];
      EXPECT_EQ(grid_of(sdl_read(10, 20, 4, 4), 4, names), expect) << "transform " << t << " mirror " << mirror;
      // Nothing drawn around it.
      std::vector<uint32_t> around = sdl_read(9, 19, 6, 6);
      for (int i = 0; i < 6; i++) EXPECT_EQ(around[(size_t)i], WIN_BLACK) << "transform " << t << " row above";
    }
    canvas c(4, 4);
    spr_blit(c.data(), c.w, c.h, c.pitch(), 0, 0, 4, 4, s, t, nullptr);
    EXPECT_EQ(c.grid(names), want[t]) << "blit, transform " << t;
    c.expect_guards();
  }
}

// A page of one colour per 8 x 8 square, left to right: red, green, blue.
constexpr uint32_t RED = 0xFF0000FF, GREEN = 0xFF00FF00, BLUE = 0xFFFF0000;
bytes rgb_page() {
  std::vector<uint32_t> px(24 * 8);
  for (size_t i = 0; i < px.size(); i++) px[i] = (i % 24) < 8 ? RED : (i % 24) < 16 ? GREEN : BLUE;
  return gf::png(24, 8, px);
}

TEST_F(SprDraw, PlacementScalingMirrorAlphaAndFrames) {
  gf::builder g;
  g.unnamed_list(6, {g.add_asset(rgb_page(), false)});
  g.sprites(0, {
                   // 32 x 8 box, a 10 x 8 red frame at offset x 2.
                   {dir_of(0, 32, 8, {{.x = 0, .y = 0, .w = 8, .h = 8, .dx = 2}})},
                   // 8 x 8 box, a 4 x 4 green frame at (2, 2).
                   {dir_of(0, 8, 8, {{.x = 8, .y = 0, .w = 4, .h = 4, .dx = 2, .dy = 2}})},
                   // Three frames: red, green, blue.
                   {dir_of(0, 8, 8,
                           {{.x = 0, .w = 8, .h = 8}, {.x = 8, .w = 8, .h = 8}, {.x = 16, .w = 8, .h = 8}})},
               });
  load(g);
  spr_load();
  const world_sprite_t *wide = spr_get(0, 0, 0), *small = spr_get(0, 1, 0), *three = spr_get(0, 2, 0);

  // Leftmost coloured column of row y.
  auto first_column = [](int y) {
    std::vector<uint32_t> row = sdl_read(0, y, SDL_TEST_W, 1);
    for (int x = 0; x < SDL_TEST_W; x++)
      if (row[(size_t)x] != WIN_BLACK) return x;
    return -1;
  };
  spr_draw(5, 0, wide, 0, 0, 0, 0, 255);
  EXPECT_EQ(first_column(0), 7);  // x + offset
  sdl_clear();
  spr_draw(5, 0, wide, 0, 1, 0, 0, 255);
  EXPECT_EQ(first_column(0), 5 + 32 - 8 - 2);  // mirrored: width - frame width - offset

  // Drawn at twice its size: the frame at (x + 4, y + 4), 8 x 8.
  sdl_clear();
  spr_draw(10, 10, small, 0, 0, 16, 16, 255);
  std::vector<uint32_t> got = sdl_read(10, 10, 16, 16);
  for (int y = 0; y < 16; y++)
    for (int x = 0; x < 16; x++)
      EXPECT_EQ(got[(size_t)(y * 16 + x)], x >= 4 && x < 12 && y >= 4 && y < 12 ? GREEN : WIN_BLACK) << x << "," << y;

  // Partly off the left and top edges it is still drawn.
  sdl_clear();
  spr_draw(-6, -6, three, 0, 0, 0, 0, 255);
  EXPECT_EQ(sdl_read(0, 0, 1, 1)[0], RED);
  EXPECT_EQ(sdl_read(1, 1, 1, 1)[0], RED);
  EXPECT_EQ(sdl_read(2, 2, 1, 1)[0], WIN_BLACK);

  // Alpha modulates this draw only.
  sdl_clear();
  spr_draw(0, 0, three, 0, 0, 0, 0, 0x180);  // low 8 bits: 0x80
  uint32_t half = sdl_read(0, 0, 1, 1)[0];
  EXPECT_GT(half & 0xFF, 0x70u);
  EXPECT_LT(half & 0xFF, 0x90u);
  spr_draw(20, 0, three, 0, 0, 0, 0, 255);
  EXPECT_EQ(sdl_read(20, 0, 1, 1)[0], RED);

  // Frame 7 of three: the renderer draws frame 0, the software copy frame 1.
  sdl_clear();
  spr_draw(0, 0, three, 7, 0, 0, 0, 255);
  EXPECT_EQ(sdl_read(0, 0, 1, 1)[0], RED);
  spr_draw(10, 0, three, -1, 0, 0, 0, 255);
  EXPECT_EQ(sdl_read(10, 0, 1, 1)[0], RED);
  for (auto [f, want] : {std::pair{7, GREEN}, {5, BLUE}, {-4, RED}}) {
    canvas c(8, 8);
    spr_blit(c.data(), c.w, c.h, c.pitch(), 0, 0, 8, 8, three, f, nullptr);
    EXPECT_EQ(c.at(0, 0), want) << "frame " << f;
  }

  // spr_setalpha reaches every atlas texture.
  spr_setalpha(99);
  uint8_t mod = 0;
  SDL_GetTextureAlphaMod(spr_atlases[0].tex, &mod);
  EXPECT_EQ(mod, 99);
}

TEST_F(SprDraw, BlitTilesCellsWithTheFrameAtItsOffset) {
  gf::builder g;
  g.unnamed_list(6, {g.add_asset(rgb_page(), false)});
  // A 16 x 16 box holding an 8 x 8 frame at (4, 4).
  g.sprites(0, {{dir_of(0, 16, 16, {{.x = 8, .y = 0, .w = 8, .h = 8, .dx = 4, .dy = 4}})}});
  load(g);
  spr_load();
  const world_sprite_t *s = spr_get(0, 0, 0);
  constexpr uint32_t KEEP = 0x00223344;  // transparent: a copy onto it is exact
  // The area (2, 3, 40, 24) in a 48 x 32 buffer.
  canvas c(48, 32, KEEP);
  spr_blit(c.data(), c.w, c.h, c.pitch(), 2, 3, 40, 24, s, 0, nullptr);
  for (int y = 0; y < c.h; y++)
    for (int x = 0; x < c.w; x++) {
      int ax = x - 2, ay = y - 3;
      bool in = ax >= 0 && ax < 40 && ay >= 0 && ay < 24 && ax % 16 >= 4 && ax % 16 < 12 && ay % 16 >= 4 &&
                ay % 16 < 12;
      ASSERT_EQ(c.at(x, y), in ? GREEN : KEEP) << x << "," << y;
    }
  c.expect_guards();

  // Placed partly outside the buffer: only the inside is written.
  canvas d(10, 10, KEEP);
  spr_blit(d.data(), d.w, d.h, d.pitch(), -8, -8, 40, 40, s, 0, nullptr);
  for (int y = 0; y < d.h; y++)
    for (int x = 0; x < d.w; x++) {
      bool in = (x + 8) % 16 >= 4 && (x + 8) % 16 < 12 && (y + 8) % 16 >= 4 && (y + 8) % 16 < 12;
      ASSERT_EQ(d.at(x, y), in ? GREEN : KEEP) << x << "," << y;
    }
  d.expect_guards();

  struct {
    const char *what;
    int x, y, aw, ah;
  } nothing[] = {
      {"right of the buffer", 11, 0, 8, 8},
      {"below it", 0, 11, 8, 8},
      {"a box's width left of it", -17, 0, 40, 40},
      {"an empty area", 0, 0, 0, 8},
  };
  for (auto &k : nothing) {
    canvas e(10, 10, KEEP);
    spr_blit(e.data(), e.w, e.h, e.pitch(), k.x, k.y, k.aw, k.ah, s, 0, nullptr);
    EXPECT_TRUE(e.all(KEEP)) << k.what;
    e.expect_guards();
  }
}

TEST_F(SprDraw, BlitRecoloursThroughThePalette) {
  gf::builder g;
  std::vector<uint32_t> px = {0xFF303030, 0x80303030, 0xFF313131, 0xFF0000FF};
  g.unnamed_list(6, {g.add_asset(gf::png(4, 1, px), false)});
  g.sprites(0, {{dir_of(0, 4, 1, {{.w = 4, .h = 1}})}});
  load(g);
  spr_load();
  const uint32_t palette[8] = {0, 0, 0, 0, 0, 0, 0x00ABCDEF, 0};
  canvas c(4, 1);
  spr_blit(c.data(), c.w, c.h, c.pitch(), 0, 0, 4, 1, spr_get(0, 0, 0), 0, palette);
  EXPECT_EQ(c.at(0, 0), 0xFFABCDEFu);
  EXPECT_EQ(c.at(1, 0), 0x80ABCDEFu);
  EXPECT_EQ(c.at(2, 0), 0xFF313131u);
  EXPECT_EQ(c.at(3, 0), 0xFF0000FFu);
}

TEST_F(SprDraw, HostileFrameRectanglesReadOnlyInsideTheAtlas) {
  gf::builder g;
  g.unnamed_list(6, {g.add_asset(rgb_page(), false)});
  g.sprites(0, {
                   // Past the page's right and bottom edges: what lies inside is copied.
                   {dir_of(0, 8, 8, {{.x = 20, .y = 6, .w = 8, .h = 8}})},
                   // Wholly outside, at the limits of the fields.
                   {dir_of(0, 65535, 65535, {{.x = 65535, .y = 65535, .w = 65535, .h = 65535, .dx = 65535, .dy = 65535}})},
                   {dir_of(0, 8, 8, {{.transform = 3, .x = 23, .y = 7, .w = 65535, .h = 65535}})},
                   // An atlas index past the list.
                   {dir_of(0, 8, 8, {{.atlas = 4095, .w = 8, .h = 8}})},
               });
  load(g);
  spr_load();
  constexpr uint32_t KEEP = 0x00223344;  // transparent: a copy onto it is exact
  canvas c(8, 8, KEEP);
  spr_blit(c.data(), c.w, c.h, c.pitch(), 0, 0, 8, 8, spr_get(0, 0, 0), 0, nullptr);
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) ASSERT_EQ(c.at(x, y), x < 4 && y < 2 ? BLUE : KEEP) << x << "," << y;
  for (int n = 1; n <= 3; n++) {
    canvas d(8, 8, KEEP);
    spr_blit(d.data(), d.w, d.h, d.pitch(), 0, 0, 8, 8, spr_get(0, n, 0), 0, nullptr);
    spr_draw(0, 0, spr_get(0, n, 0), 0, 0, 0, 0, 255);
    spr_draw(0, 0, spr_get(0, n, 0), 0, 1, 0, 0, 255);
    if (n == 2) {
      EXPECT_EQ(d.at(0, 0), BLUE);  // the one pixel inside, turned
      d.at(0, 0) = KEEP;
    }
    EXPECT_TRUE(d.all(KEEP)) << "sprite " << n;
    d.expect_guards();
  }
}

TEST_F(SprDraw, LoadWithACorruptAtlasAnUnreadableOneAndTheIcon) {
  gf::builder g;
  bytes bad = rgb_page();
  for (size_t i = 40; i < bad.size() - 12; i++) bad[i] ^= 0x5A;  // the pixel data no longer inflates
  int unreadable = g.add_asset(rgb_page(), false);
  g.asset_at(unreadable).size_override = 1u << 30;  // passes the end of the file
  g.unnamed_list(6, {g.add_asset(rgb_page(), false), g.add_asset(bad, false), unreadable});
  g.sprites(1, {
                   {dir_of(0, 8, 8, {{.atlas = 0, .x = 8, .w = 8, .h = 8}})},
                   {dir_of(0, 8, 8, {{.atlas = 1, .w = 8, .h = 8}})},
                   {dir_of(0, 8, 8, {{.atlas = 2, .w = 8, .h = 8}})},
               });
  gf::ui::theme theme;
  theme.sprites.resize(69, {1, 0xFFFF});
  theme.sprites[0] = {1, 0};
  theme.sprites[2] = {1, 1};
  theme.sprites[68] = {1, 0};
  g.section(16).raw(gf::ui::theme_body(theme));
  load(g);

  const char *old = main_progname;
  main_progname = "orvp";
  std::string log = output_of(2, [] { spr_load(); });
  main_progname = old;
  EXPECT_EQ(log, "orvp: PNG error in atlas 001\r\norvp: error reading atlas 002\r\n");
  EXPECT_EQ(output_of(1, [] { spr_load(); }), "");  // only at -vv

  ASSERT_EQ(spr_atlases.size(), 3u);
  EXPECT_EQ(spr_atlases[0].w, 24);
  EXPECT_NE(spr_atlases[0].tex, nullptr);
  EXPECT_EQ(spr_atlases[0].pixels.size(), 24u * 8u);
  for (size_t i = 1; i < 3; i++) {
    EXPECT_EQ(spr_atlases[i].w, 0);
    EXPECT_EQ(spr_atlases[i].tex, nullptr);
    EXPECT_TRUE(spr_atlases[i].pixels.empty());
  }
  EXPECT_EQ(spr_cursors[0], spr_get(1, 0, 0));
  EXPECT_NE(spr_cursors[0], nullptr);
  EXPECT_EQ(spr_cursors[1], nullptr);  // no such sprite
  EXPECT_EQ(spr_cursors[2], spr_get(1, 1, 0));
  EXPECT_EQ(spr_make_icon(spr_get(1, 0, 0), spr_atlases[0]), std::vector<uint32_t>(64, GREEN));

  // Sprites on the atlases that did not load draw nothing.
  for (int n = 1; n <= 2; n++) {
    sdl_clear();
    spr_draw(0, 0, spr_get(1, n, 0), 0, 0, 0, 0, 255);
    for (uint32_t v : sdl_read(0, 0, 8, 8)) ASSERT_EQ(v, WIN_BLACK);
    canvas c(8, 8);
    spr_blit(c.data(), c.w, c.h, c.pitch(), 0, 0, 8, 8, spr_get(1, n, 0), 0, nullptr);
    EXPECT_TRUE(c.all(0));
  }
  spr_free();
  EXPECT_TRUE(spr_atlases.empty());
  EXPECT_EQ(spr_cursors[0], nullptr);
}

TEST_F(SprDraw, Backgrounds) {
  gf::builder g;
  bytes bad = bytes(100, 7);
  g.unnamed_list(11, {g.add_asset(gf::png(3, 2, {RED, GREEN, BLUE, BLUE, GREEN, 0x80000000}), false),
                      g.add_asset(bad, false)});
  load(g);
  int w = -1, h = -1;
  SDL_Texture *t = spr_loadbg(0, &w, &h);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  SDL_SetTextureBlendMode(t, SDL_BLENDMODE_NONE);
  SDL_Rect at = {0, 0, 3, 2};
  SDL_RenderCopy(main_renderer, t, nullptr, &at);
  EXPECT_EQ(sdl_read(0, 0, 3, 2), (std::vector<uint32_t>{RED, GREEN, BLUE, BLUE, GREEN, WIN_BLACK}));
  SDL_DestroyTexture(t);

  const char *old = main_progname;
  main_progname = "orvp";
  std::string log = output_of(2, [&] { EXPECT_EQ(spr_loadbg(1, &w, &h), nullptr); });
  main_progname = old;
  EXPECT_EQ(log, "orvp: PNG error in background 0001\r\n");
  w = h = 5;
  EXPECT_EQ(spr_loadbg(2, &w, &h), nullptr);  // the image count
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(spr_loadbg(-1, nullptr, nullptr), nullptr);
  EXPECT_EQ(spr_loadbg(spr_image({1, 0}), nullptr, nullptr), nullptr);
}

}  // namespace
