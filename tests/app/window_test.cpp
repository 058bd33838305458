// The window, its renderer with the software fallback, and the UI image.
#include <SDL.h>

#include "main.h"
#include "player_test.h"

namespace {

using Window = player_test;

TEST_F(Window, FallsBackToTheSoftwareRenderer) {
  // Without a driver named, the dummy video has no accelerated renderer:
  // the software one must be what opens.
  SDL_SetHintWithPriority(SDL_HINT_RENDER_DRIVER, "", SDL_HINT_OVERRIDE);
  // The renderer driver hint is read when a renderer is created, so the override has to be in
  // place before this call.
  main_openwindow(200, 100);
  // Hints are process-wide: left in force, the override would also apply to renderers created
  // later.
  SDL_ResetHint(SDL_HINT_RENDER_DRIVER);
  ASSERT_TRUE(main_window && main_renderer);
  SDL_RendererInfo info{};
  SDL_GetRendererInfo(main_renderer, &info);
  EXPECT_STREQ(info.name, "software");
  EXPECT_EQ(main_win_w, 200);
  EXPECT_EQ(main_win_h, 100);
  int w = 0, h = 0;
  SDL_GetWindowSize(main_window, &w, &h);
  EXPECT_EQ(w, 200);
  EXPECT_EQ(h, 100);
  SDL_Rect clip{};
  // SDL reports an empty rectangle while clipping is off, so 200 x 100 here means a clip rectangle
  // was set for the new size.
  SDL_RenderGetClipRect(main_renderer, &clip);
  EXPECT_EQ(clip.w, 200);
  EXPECT_EQ(clip.h, 100);
  EXPECT_STREQ(SDL_GetWindowTitle(main_window), "Orvalind");
}

TEST_F(Window, ReopeningReplacesEverything) {
  SDL_Window *old = main_window;
  // The id is taken while the old window still exists. Ids are compared, not pointers, since a new
  // window may be allocated at the old address.
  Uint32 old_id = SDL_GetWindowID(old);
  main_openwindow(160, 120);
  EXPECT_NE(SDL_GetWindowID(main_window), old_id);
  EXPECT_EQ(SDL_GetWindowFromID(old_id), nullptr);
  ASSERT_TRUE(main_uitex);
  int w = 0, h = 0;
  SDL_QueryTexture(main_uitex, nullptr, nullptr, &w, &h);
  EXPECT_EQ(w, 440);
  EXPECT_EQ(h, 384);
}

TEST_F(Window, UiImageTextureMatchesTheKeptPixels) {
  ASSERT_EQ(main_uipixels_w, 440);
  ASSERT_EQ(main_uipixels_h, 384);
  // The sizes are asserted because the loop below indexes the vector as y * 440 + x.
  ASSERT_EQ(main_uipixels.size(), 440u * 384u);
  Uint32 format = 0;
  int access = 0;
  SDL_QueryTexture(main_uitex, &format, &access, nullptr, nullptr);
  EXPECT_EQ(format, (Uint32)SDL_PIXELFORMAT_ABGR8888);
  EXPECT_EQ(access, SDL_TEXTUREACCESS_STREAMING);
  SDL_BlendMode mode;
  SDL_GetTextureBlendMode(main_uitex, &mode);
  EXPECT_EQ(mode, SDL_BLENDMODE_BLEND);
  // Copied unscaled onto black with blending off, the texture shows the
  // kept pixels exactly (their colour; alpha is the target's).
  SDL_SetTextureBlendMode(main_uitex, SDL_BLENDMODE_NONE);
  // One rectangle serves as source and target, so texture pixel (x, y) lands on window pixel (x,
  // y).
  SDL_Rect src{0, 0, TEST_WIN_W, TEST_WIN_H};
  SDL_RenderCopy(main_renderer, main_uitex, &src, &src);
  SDL_SetTextureBlendMode(main_uitex, SDL_BLENDMODE_BLEND);
  std::vector<uint32_t> px = read_pixels();
  size_t differ = 0;
  for (int y = 0; y < TEST_WIN_H; y++)
    for (int x = 0; x < TEST_WIN_W; x++)
      differ += (pixel(px, TEST_WIN_W, x, y) & 0xFFFFFF) != (main_uipixels[(size_t)y * 440 + x] & 0xFFFFFF);
  EXPECT_EQ(differ, 0u);
}

TEST_F(Window, UiImageRegionsHaveContent) {
  // Rectangles in the 440 x 384 image. They may overlap: the launcher strip is rows 67 to 132 of
  // the logo's 0 to 157.
  struct {
    const char *use;
    int x, y, w, h;
  } regions[] = {
      {"logo", 0, 0, 440, 158},          {"launcher strip", 0, 67, 440, 66},  {"badge A", 0, 158, 120, 42},
      {"badge B", 120, 158, 100, 42},    {"icon", 224, 160, 32, 32},          {"corner back", 256, 160, 32, 32},
      {"menu 1", 288, 160, 16, 16},      {"menu 2", 304, 160, 16, 16},        {"menu 3", 320, 160, 16, 16},
      {"menu 4", 336, 160, 16, 16},      {"language", 288, 176, 16, 16},      {"resolution", 304, 176, 16, 16},
      {"music", 320, 176, 16, 16},       {"effects", 336, 176, 16, 16},       {"speech", 352, 176, 16, 16},
      {"touch pad 1", 0, 200, 183, 183}, {"touch pad 2", 183, 200, 183, 183},
  };
  for (auto &r : regions) {
    int opaque = 0;
    // Alpha is the top byte of an ABGR8888 pixel; one pixel that is not fully transparent is
    // enough for a region to pass.
    for (int y = r.y; y < r.y + r.h; y++)
      for (int x = r.x; x < r.x + r.w; x++) opaque += (main_uipixels[(size_t)y * 440 + x] >> 24) != 0;
    EXPECT_GT(opaque, 0) << r.use;
  }
}

}  // namespace
