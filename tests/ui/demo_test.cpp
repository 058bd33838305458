// The demo game as the README's run command shows it, in process: from the
// logo to the game view, where its start script has put the player on the
// harbour, who walks east with the arrow key into the market and on to the
// market's far edge, over layered tiles under the maps' parallax sky.
#include <algorithm>

#include "capture.h"
#include "cron.h"
#include "demo.h"
#include "screen.h"
#include "theme.h"
#include "viewgame.h"

namespace {

struct DemoGame : ViewTest {
  // The demo's minute timer runs from cron_poll: no thread reads the
  // verbosity that capturing the output sets.
  void SetUp() override {
    ViewTest::SetUp();
    cron_nothreads = true;
  }
  // What main_loadgame opened goes as the player's quitting lets it go.
  void TearDown() override {
    screen_set(SCREEN_ERROR);
    ui_freefonts();
    ViewTest::TearDown();
    cron_nothreads = false;
  }
};

TEST_F(DemoGame, WalksFromTheHarbourAcrossTheMarketToItsFarEdge) {
  std::string game = home / "game.orv";
  ASSERT_TRUE(demo::game().write(game));
  ASSERT_EQ(main_opengame(game.c_str(), nullptr), 1);
  uint32_t t = 0;
  for (int i = 0; i < 40 && screen_state != SCREEN_GAMESTART; i++) frame(t += 33);
  ASSERT_EQ(screen_state, SCREEN_GAMESTART);
  frame(t += 33);
  // The start script has placed the player and waits on.
  ASSERT_FALSE(world.user.empty());
  me = &world.user[0]->ent;
  EXPECT_EQ(screen_state, SCREEN_GAMESTART);
  EXPECT_EQ(me->map, demo::MAP_HARBOUR);
  EXPECT_EQ(slots(), (std::array<int, 9>{-1, -1, -1, -1, demo::MAP_HARBOUR, demo::MAP_MARKET, -1, demo::MAP_FOREST,
                                          demo::MAP_MILL}));
  EXPECT_EQ(view_maps.bg_count, 2);
  SDL_Event down{};
  down.type = SDL_KEYDOWN;
  down.key.keysym.sym = SDLK_RIGHT;
  SDL_PushEvent(&down);
  std::string out = output_of(0, [&] {
    for (int i = 0; i < 100; i++) frame(t += 33);
  });
  EXPECT_EQ(out, "need scroll 1 0\nnew map 1 x 0 y 5\n");
  EXPECT_EQ(me->map, demo::MAP_MARKET);
  int c, r;
  map_from_screen(me->x, me->y, &c, &r);
  EXPECT_EQ(c, 15);  // the market has nothing east of it
  // Beyond the market's east edge the sky shows, nowhere the black window.
  EXPECT_EQ(std::count(test_frame.begin(), test_frame.end(), 0xFF000000u), 0);
}

}  // namespace
