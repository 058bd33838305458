// The built-in UI image: its size and the regions the screens copy from it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "embedded.h"
#include "stb_image.h"

namespace {

struct image {
  int w = 0, h = 0, n = 0;
  std::unique_ptr<unsigned char, decltype(&free)> px{nullptr, &free};
  const unsigned char *at(int x, int y) const { return px.get() + (y * w + x) * 4; }
};

const image &ui() {
  static image img = [] {
    image i;
    i.px.reset(stbi_load_from_memory(data_uiimage_png, int(data_uiimage_png_len), &i.w, &i.h, &i.n, 4));
    return i;
  }();
  return img;
}

struct region {
  const char *use;
  int x, y, w, h;
};

// Every region a screen draws from; the icons are also drawn greyed.
const region ICONS[] = {
    {"window icon and game-menu button", 224, 160, 32, 32},
    {"menu: load game", 288, 160, 16, 16},
    {"menu: new character", 304, 160, 16, 16},
    {"menu: options", 320, 160, 16, 16},
    {"menu: exit", 336, 160, 16, 16},
    {"options: language", 288, 176, 16, 16},
    {"options: resolution", 304, 176, 16, 16},
    {"options and HUD: music volume", 320, 176, 16, 16},
    {"options and HUD: effects volume", 336, 176, 16, 16},
    {"options and HUD: speech volume", 352, 176, 16, 16},
};
const region PLATES[] = {
    {"logo", 0, 0, 440, 158},       {"launcher strip", 0, 67, 440, 66},   {"badge A", 0, 158, 120, 42},
    {"badge B", 120, 158, 100, 42}, {"left touch pad", 0, 200, 183, 183}, {"right touch pad", 183, 200, 183, 183},
};

int luminance(const unsigned char *p) { return (p[0] * 77 + p[1] * 150 + p[2] * 29) >> 8; }

struct census {
  int opaque = 0, seen = 0, dark = 0, light = 0;
};

census count(const region &r) {
  census c;
  for (int y = r.y; y < r.y + r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++) {
      const unsigned char *p = ui().at(x, y);
      if (p[3] > 0) c.seen++;
      if (p[3] < 255) continue;
      c.opaque++;
      int l = luminance(p);
      if (l < 80) c.dark++;
      if (l > 170) c.light++;
    }
  return c;
}

TEST(UiImage, DecodesAtItsSize) {
  ASSERT_NE(ui().px, nullptr) << stbi_failure_reason();
  EXPECT_EQ(ui().w, 440);
  EXPECT_EQ(ui().h, 384);
  EXPECT_EQ(ui().n, 4);
}

// Greyed at half alpha an icon keeps only its shape's light and dark parts,
// so each needs both, opaque, and enough of itself to be seen.
TEST(UiImage, IconsAreOpaqueAndContrasting) {
  ASSERT_NE(ui().px, nullptr);
  for (const region &r : ICONS) {
    census c = count(r);
    int area = r.w * r.h;
    EXPECT_GE(c.opaque, area / 4) << r.use;
    EXPECT_GE(c.dark, area / 16) << r.use;
    EXPECT_GE(c.light, area / 16) << r.use;
  }
}

TEST(UiImage, PlatesHaveOpaqueArt) {
  ASSERT_NE(ui().px, nullptr);
  for (const region &r : PLATES) EXPECT_GE(count(r).opaque, r.w * r.h / 20) << r.use;
}

// The HUD's corner button draws this layer under the icon, offset: a shadow
// of the icon's size, see-through everywhere.
TEST(UiImage, CornerButtonBackLayerIsAShadow) {
  ASSERT_NE(ui().px, nullptr);
  census c = count({"back layer", 256, 160, 32, 32});
  EXPECT_EQ(c.opaque, 0);
  EXPECT_GE(c.seen, 32 * 32 / 2);
}

// The launcher shows the strip alone: nothing of the logo may be cut by its
// edges, so its outermost rows and columns stay clear.
TEST(UiImage, LauncherStripStandsAlone) {
  ASSERT_NE(ui().px, nullptr);
  for (int x = 0; x < 440; x++) {
    EXPECT_EQ(ui().at(x, 67)[3], 0) << "top edge at x " << x;
    EXPECT_EQ(ui().at(x, 132)[3], 0) << "bottom edge at x " << x;
  }
  for (int y = 67; y < 133; y++) {
    EXPECT_EQ(ui().at(0, y)[3], 0) << "left edge at y " << y;
    EXPECT_EQ(ui().at(439, y)[3], 0) << "right edge at y " << y;
  }
}

}  // namespace
