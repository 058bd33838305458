/*
 * Draws the demo's pictures pixel by pixel in memory and hands each back as PNG bytes. Each page
 * function makes one canvas, passes it to helpers that paint at page coordinates, then encodes it.
 * Tile helpers find their own cell with cell_x, while figure is given its cell's origin. Painting
 * replaces what was there, without blending, so shapes are drawn from back to front. Colour
 * variation is hashed from coordinates, with no state kept between calls.
 */
#include "demo_art.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace demo {
namespace {

struct rgb_t {
  int r, g, b, a = 255;
};

// A picture being drawn: ABGR8888 pixels, transparent at first.
struct canvas {
  int w, h;
  std::vector<uint32_t> px;
  canvas(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_, 0) {}
  void set(int x, int y, rgb_t c) {
    // Drops pixels outside the canvas, so shapes may overhang it. Cell borders are not checked: a
    // shape too wide for its cell paints over the neighbour.
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    auto ch = [](int v) { return (uint32_t)std::clamp(v, 0, 255); };
    // Clamping lets vary and shade overshoot 0..255. Black with alpha 70 is stored as 0x46000000.
    px[(size_t)y * w + x] = ch(c.a) << 24 | ch(c.b) << 16 | ch(c.g) << 8 | ch(c.r);
  }
  void rect(int x0, int y0, int x1, int y1, rgb_t c) {
    for (int y = y0; y < y1; y++)
      for (int x = x0; x < x1; x++) set(x, y, c);
  }
  gf::bytes png() const { return gf::png(w, h, px); }
};

// The same pseudo-random number for the same pixel, on every machine.
uint32_t noise(int x, int y, int seed) {
  // Unsigned arithmetic wraps, where signed overflow would be undefined. The last shift folds high
  // bits into the low ones that callers take with %.
  uint32_t v = (uint32_t)x * 374761393u + (uint32_t)y * 668265263u + (uint32_t)seed * 2246822519u;
  v = (v ^ (v >> 13)) * 1274126177u;
  return v ^ (v >> 16);
}

rgb_t vary(rgb_t c, int x, int y, int seed, int spread) {
  // One offset shifts the three colours together, changing brightness. A spread of 8 takes the
  // hash modulo 17, then subtracts 8, giving -8..8.
  int d = (int)(noise(x, y, seed) % (uint32_t)(2 * spread + 1)) - spread;
  return {c.r + d, c.g + d, c.b + d, c.a};
}

rgb_t shade(rgb_t c, int d) { return {c.r + d, c.g + d, c.b + d, c.a}; }

// Inside the ellipse of centre (cx, cy) and radii rx, ry, in half pixels.
bool inside(int x, int y, int cx, int cy, int rx, int ry) {
  // Doubled coordinates put the test at the pixel's centre without fractions. With cx 16 and rx 8,
  // the middle rows span x 8..23: x 23 gives dx 15, x 24 gives 17, beyond 16.
  long dx = 2 * x + 1 - 2 * cx, dy = 2 * y + 1 - 2 * cy;
  return dx * dx * ry * ry + dy * dy * rx * rx <= 4L * rx * rx * ry * ry;
}

void ellipse(canvas &c, int cx, int cy, int rx, int ry, rgb_t fill, rgb_t rim) {
  for (int y = cy - ry - 1; y <= cy + ry; y++)
    for (int x = cx - rx - 1; x <= cx + rx; x++)
      if (inside(x, y, cx, cy, rx, ry))
        c.set(x, y, inside(x, y, cx, cy, rx - 1, ry - 1) ? fill : rim);
}

// A triangle wave of period 16, 0..8.
int tri(int v) { return std::abs(((v % 16) + 16) % 16 - 8); }

// Cell k of the tile page: its left edge, and the top of its lower half.
int cell_x(int k) { return k * TILE; }
constexpr int LOW = TILE;

void ground(canvas &c, int k, rgb_t base, int seed, rgb_t speck, int every) {
  for (int y = 0; y < TILE; y++)
    for (int x = 0; x < TILE; x++) {
      // A separate seed picks the specks, about one pixel in every; sharing one would tie a
      // speck's place to its brightness.
      bool s = noise(x, y, seed + 1) % (uint32_t)every == 0;
      c.set(cell_x(k) + x, LOW + y, s ? vary(speck, x, y, seed, 6) : vary(base, x, y, seed, 8));
    }
}

void water(canvas &c, int f) {
  for (int y = 0; y < TILE; y++)
    for (int x = 0; x < TILE; x++) {
      // Crests move two pixels a frame; the pattern repeats every tile.
      bool crest = (y + tri(x + 8 * f) / 2) % 8 == 0;
      // The noise ignores f, so the water between crests stays the same across frames. In frame 0,
      // column 0 has tri 8, halved to 4, so crests fall on rows 4, 12, 20 and 28.
      rgb_t w = crest ? rgb_t{130, 180, 235} : vary({40, 95, 175}, x, y, 7, 5);
      c.set(cell_x(ART_WATER + f) + x, LOW + y, w);
    }
}

void flowers(canvas &c) {
  for (int gy = 0; gy < 4; gy++)
    for (int gx = 0; gx < 4; gx++) {
      uint32_t n = noise(gx, gy, 31);
      if (n % 3 == 0) continue;
      // A flower's centre lies 2..5 pixels into its 8-pixel square, so the petals around it stay
      // within that square.
      int x = cell_x(ART_FLOWERS) + gx * 8 + 2 + (int)(n % 4), y = LOW + gy * 8 + 2 + (int)(n / 4 % 4);
      rgb_t petal = n % 2 ? rgb_t{220, 60, 70} : rgb_t{240, 240, 250};
      c.set(x, y - 1, petal);
      c.set(x - 1, y, petal);
      c.set(x + 1, y, petal);
      c.set(x, y + 1, petal);
      c.set(x, y, {250, 210, 60});
    }
}

void tree(canvas &c) {
  int x0 = cell_x(ART_TREE);
  ellipse(c, x0 + 16, 60, 9, 3, {0, 0, 0, 70}, {0, 0, 0, 40});  // shadow at the trunk's foot
  for (int y = 40; y < 62; y++)
    for (int x = 13; x < 19; x++)
      c.set(x0 + x, y, x == 13 || x == 18 ? rgb_t{70, 45, 25} : vary({110, 75, 40}, x, y, 41, 10));
  for (int y = 4; y < 46; y++)
    for (int x = 1; x < 31; x++) {
      if (!inside(x, y, 16, 25, 15, 20)) continue;
      bool rim = !inside(x, y, 16, 25, 14, 19);
      // Light falls from the upper left: pixel (10, 15) scores 6 + 10 = 16 and gets +25, the
      // opposite (22, 35) gets -25, and the diagonal band between stays plain.
      int light = (16 - x) + (25 - y) > 8 ? 25 : (x - 16) + (y - 25) > 8 ? -25 : 0;
      c.set(x0 + x, y, rim ? rgb_t{25, 70, 30} : vary(shade({50, 125, 55}, light), x, y, 43, 12));
    }
}

void icons(canvas &c) {
  int s = cell_x(ART_SWORD);
  for (int i = 0; i < 18; i++) {
    c.set(s + 8 + i, LOW + 25 - i, {210, 215, 225});
    c.set(s + 9 + i, LOW + 25 - i, {150, 155, 170});
  }
  c.rect(s + 7, LOW + 22, s + 13, LOW + 24, {200, 160, 50});
  c.rect(s + 5, LOW + 25, s + 8, LOW + 28, {110, 70, 30});
  int t = cell_x(ART_STAFF);
  c.rect(t + 15, LOW + 9, t + 18, LOW + 31, {120, 80, 40});
  ellipse(c, t + 16, LOW + 6, 4, 4, {90, 140, 240}, {40, 60, 150});
  int p = cell_x(ART_POTION);
  c.rect(p + 14, LOW + 6, p + 19, LOW + 13, {200, 220, 230});
  ellipse(c, p + 16, LOW + 20, 8, 8, {200, 40, 60}, {110, 20, 30});
  c.set(p + 13, LOW + 17, {255, 200, 200});
  int k = cell_x(ART_COIN);
  ellipse(c, k + 16, LOW + 16, 8, 8, {240, 200, 60}, {160, 120, 30});
  c.rect(k + 15, LOW + 12, k + 17, LOW + 21, {190, 150, 40});
  int w = cell_x(ART_SKILL);
  for (int x = 4; x < 28; x++)
    for (int row : {12, 19}) c.set(w + x, LOW + row + tri(x * 2) / 3, {60, 130, 220});
}

void rock(canvas &c) {
  int x0 = cell_x(ART_ROCK);
  for (int y = 8; y < 31; y++)
    for (int x = 3; x < 29; x++) {
      if (!inside(x, y, 16, 21, 12, 9)) continue;
      bool rim = !inside(x, y, 16, 21, 11, 8);
      c.set(x0 + x, LOW + y, rim ? rgb_t{60, 60, 65} : vary(shade({135, 135, 140}, (21 - y) * 3), x, y, 53, 8));
    }
}

struct look_t {
  rgb_t tunic, head;  // head: hair, hood or hat
  bool hood, hat;
};

// One character cell: facing 0 south, 1 west, 2 north, 3 east; step 0 or 1.
void figure(canvas &c, int x0, int y0, const look_t &l, int facing, int step) {
  const rgb_t skin{232, 192, 152}, legs{55, 55, 75}, eye{30, 30, 40};
  // The shadow goes first because its pixels would otherwise replace the feet.
  ellipse(c, x0 + 16, y0 + 45, 9, 3, {0, 0, 0, 80}, {0, 0, 0, 50});
  bool side = facing == 1 || facing == 3;
  int lift = step ? 2 : 0;
  // Legs, one lifted on the second step.
  c.rect(x0 + 11, y0 + 34, x0 + 15, y0 + 45 - lift, legs);
  // On step 0 this leg is the short one, ending two pixels higher, so the two steps alternate
  // legs.
  c.rect(x0 + 17, y0 + 34, x0 + 21, y0 + 45 - (step ? 0 : 2), legs);
  // Body and arms.
  int bl = side ? 11 : 10, br = side ? 21 : 22;
  for (int y = 19; y < 35; y++)
    for (int x = bl; x < br; x++) c.set(x0 + x, y0 + y, x == bl || x == br - 1 ? shade(l.tunic, -40) : l.tunic);
  if (!side) {
    // Arms swing against the legs: on step 1 the leg on this side is raised while the arm drops
    // two pixels.
    c.rect(x0 + 7, y0 + 20 + lift, x0 + 10, y0 + 31 + lift, shade(l.tunic, -20));
    c.rect(x0 + 22, y0 + 22 - lift, x0 + 25, y0 + 33 - lift, shade(l.tunic, -20));
  } else {
    int ax = facing == 1 ? 13 + step * 2 : 17 - step * 2;
    c.rect(x0 + ax, y0 + 21, x0 + ax + 3, y0 + 32, shade(l.tunic, -25));
  }
  // Head: face, then hair, hood or hat over it.
  ellipse(c, x0 + 16, y0 + 12, 7, 7, skin, shade(skin, -50));
  for (int y = 4; y < 20; y++)
    for (int x = 8; x < 25; x++) {
      // Radius 8 is one more than the head's, leaving room for a hood's outer ring; other covers
      // are cut back to 7 below.
      if (!inside(x, y, 16, 12, 8, 8)) continue;
      bool cover = facing == 2 || y < 10 || (l.hood && (x < 11 || x > 21));
      // In profile the cover runs down the back of the head: the east side when facing west.
      if (facing == 1) cover = cover || x > 19;
      if (facing == 3) cover = cover || x < 13;
      if (cover && (l.hood || inside(x, y, 16, 12, 7, 7))) c.set(x0 + x, y0 + y, l.head);
    }
  if (l.hat) c.rect(x0 + 5, y0 + 6, x0 + 28, y0 + 8, shade(l.head, -30));
  if (facing == 0) {
    c.set(x0 + 13, y0 + 13, eye);
    c.set(x0 + 19, y0 + 13, eye);
  } else if (facing != 2) {
    c.set(x0 + (facing == 1 ? 12 : 20), y0 + 13, eye);
  }
}

}  // namespace

gf::bytes tile_page() {
  canvas c(ART_CELLS * TILE, 2 * TILE);
  ground(c, ART_GRASS, {72, 140, 62}, 1, {48, 108, 44}, 11);
  for (int f = 0; f < WATER_FRAMES; f++) water(c, f);
  ground(c, ART_SAND, {222, 202, 142}, 3, {190, 165, 110}, 9);
  ground(c, ART_PATH, {152, 116, 76}, 5, {118, 92, 66}, 7);
  flowers(c);
  rock(c);
  tree(c);
  icons(c);
  return c.png();
}

gf::bytes char_page() {
  const look_t looks[LOOK_COUNT] = {
      {{60, 92, 172}, {96, 60, 32}, false, false},
      {{62, 124, 72}, {52, 96, 58}, true, false},
      {{186, 110, 52}, {220, 190, 90}, false, true},
  };
  canvas c(8 * CHAR_W, LOOK_COUNT * CHAR_H);
  for (int l = 0; l < LOOK_COUNT; l++)
    for (int col = 0; col < 8; col++) figure(c, col * CHAR_W, l * CHAR_H, looks[l], col / 2, col % 2);
  return c.png();
}

gf::bytes sky_picture() {
  // Light at the top and bottom rows, deepest blue half-way: tiled above
  // and below itself without a seam.
  canvas c(64, 256);
  for (int y = 0; y < c.h; y++) {
    // t falls from 128 at row 0 to 0 at row 128 and climbs to 127 at row 255, so the wrap to the
    // next copy changes it by one.
    int t = std::abs(y - 128);
    for (int x = 0; x < c.w; x++) c.set(x, y, vary({70 + t / 2, 120 + t / 3, 200 + t / 6}, x / 4, y / 4, 61, 2));
  }
  return c.png();
}

gf::bytes cloud_picture() {
  canvas c(320, 200);
  const int blobs[][4] = {{60, 50, 34, 12}, {85, 42, 24, 12}, {40, 56, 20, 8}, {230, 140, 40, 13}, {255, 132, 22, 10}};
  // Where blobs overlap, the pixel is replaced and its alpha stays 110 instead of building up.
  for (const auto &b : blobs)
    for (int y = b[1] - b[3]; y <= b[1] + b[3]; y++)
      for (int x = b[0] - b[2]; x <= b[0] + b[2]; x++)
        if (inside(x, y, b[0], b[1], b[2], b[3])) c.set(x, y, {250, 250, 255, 110});
  return c.png();
}

}  // namespace demo
