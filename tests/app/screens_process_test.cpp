// The screens in the real orvp process: the demo game from its logo to the
// screen after the fade, and a game this player refuses.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "demo.h"
#include "gamefile.h"
#include "orvp_proc.h"
#include "player_test.h"
#include "run_output.h"

namespace {

// Pixels of frame i of a run, with its size.
std::vector<uint32_t> frame_of(const orvp_proc &p, int i, int *w, int *h) {
  return load_image(p.frame_path(i), w, h);
}

int lit_in(const std::vector<uint32_t> &px, int w, SDL_Rect r) {
  int lit = 0;
  for (int y = r.y; y < r.y + r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++) lit += (px[(size_t)y * w + x] & 0xFFFFFF) != 0;
  return lit;
}

TEST(ScreensProcess, DemoGameShowsTheLogoThenStarts) {
  orvp_proc p;
  std::string game = p.home / "game.orv";
  ASSERT_TRUE(demo::game().write(game));
  ASSERT_TRUE(p.spawn({"-vv", game}));
  // The logo frame, the loading frame and 16 frames of fade at 30 fps,
  // then the game without characters starts with its one saved game.
  std::string save = p.home / ".config/Orvalind/saves/ORVALIND-DEMO-01/game.sav";
  ASSERT_TRUE(p.wait_frames(24)) << p.err();
  EXPECT_EQ(p.stop(), 0);
  EXPECT_TRUE(std::filesystem::is_regular_file(save)) << p.out();
  EXPECT_NE(p.out().find("orvp: opening audio 44100Hz "), std::string::npos) << p.out();
  int w = 0, h = 0;
  std::vector<uint32_t> logo = frame_of(p, 1, &w, &h);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  // The logo in the middle, badge A (a game named on the command line) at
  // the bottom left, and nothing right of the badge.
  EXPECT_GT(lit_in(logo, w, {0, 22, 320, 158}), 10000);
  EXPECT_GT(lit_in(logo, w, {0, 198, 120, 42}), 1000);
  EXPECT_EQ(lit_in(logo, w, {120, 198, 200, 42}), 0);
  // Past the fade the game view shows the harbour under its sky: the
  // whole window is drawn, and not with the logo.
  std::vector<uint32_t> after = frame_of(p, 23, &w, &h);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(lit_in(after, w, {0, 0, 320, 240}), 320 * 240);
  EXPECT_NE(after, logo);
}

TEST(ScreensProcess, RefusedGameShowsTheErrorStrip) {
  orvp_proc p;
  gf::builder g;
  g.hdr[32] = 1;  // a revision this player does not know
  std::string game = p.home / "new.orv";
  ASSERT_TRUE(g.write(game));
  ASSERT_TRUE(p.spawn({game}));
  ASSERT_TRUE(p.wait_frames(2)) << p.err();
  EXPECT_EQ(p.stop(), 0);
  int w = 0, h = 0;
  std::vector<uint32_t> px = frame_of(p, 1, &w, &h);
  ASSERT_EQ(h, 240);
  int strip = 0, white = 0;
  for (int y = h - 42; y < h; y++)
    for (int x = 0; x < w; x++) {
      uint32_t c = px[(size_t)y * w + x];
      strip += c == 0xFF000040;
      white += c == 0xFFFFFFFF;
    }
  EXPECT_EQ(strip + white, w * 42);
  EXPECT_GT(white, 100);
  EXPECT_GT(lit_in(px, w, {0, 22, 320, 158}), 10000);  // the logo above it
}

// Under Xvfb, where a key can reach the window: a key's release on the
// error strip ends the program with status 0.
TEST(ScreensProcess, ErrorStripEndsOnAKey) {
  if (system("command -v xvfb-run >/dev/null && command -v xdotool >/dev/null") != 0)
    GTEST_SKIP() << "xvfb-run or xdotool is not installed (scripts/deps.sh installs them)";
  orvp_proc home;
  gf::builder g;
  g.hdr[32] = 1;
  ASSERT_TRUE(g.write(home.home / "new.orv"));
  std::string script =
      "\"$ORVP\" new.orv & p=$!; "
      "for i in $(seq 200); do w=$(xdotool search --name Orvalind 2>/dev/null | head -1); [ -n \"$w\" ] && break; "
      "sleep 0.05; done; sleep 0.5; xdotool windowfocus --sync $w; xdotool key space; "
      "for i in $(seq 200); do kill -0 $p 2>/dev/null || break; sleep 0.05; done; "
      "kill -0 $p 2>/dev/null && echo still running && kill -TERM $p; wait $p; echo \"exit $?\"";
  std::string out = run_output(orvp_xvfb_command(home, script));
  EXPECT_EQ(out.find("still running"), std::string::npos) << out;
  EXPECT_NE(out.find("exit 0"), std::string::npos) << out;
}

}  // namespace
