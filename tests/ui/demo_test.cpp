// The demo game in the game view: its start script puts the player on the
// harbour, who walks east into the market and on to the market's far edge,
// over layered tiles under the sky of the maps' parallax layers.
#include <algorithm>

#include "capture.h"
#include "cron.h"
#include "demo.h"
#include "screen.h"
#include "viewgame.h"

namespace {

struct DemoGame : ViewTest {
  // The demo's minute timer runs from cron_poll: no thread reads the
  // verbosity that capturing the output sets.
  void SetUp() override {
    ViewTest::SetUp();
    cron_nothreads = true;
  }
  void TearDown() override {
    ViewTest::TearDown();
    cron_nothreads = false;
  }
  void load_demo() {
    std::string p = home / "game.orv";
    ASSERT_TRUE(demo::game().write(p));
    memcpy(&world.header, demo::game().hdr, 64);
    ASSERT_EQ(world_load(p.c_str()), 1);
    spr_load();
    map_init_geom();
    world.user.push_back(new user_t);
    world.user[0]->name = "game";
    me = &world.user[0]->ent;
  }
};

TEST_F(DemoGame, WalksFromTheHarbourAcrossTheMarketToItsFarEdge) {
  load_demo();
  view_init();
  screen_state = SCREEN_GAMESTART;
  ticks_set(1000);
  view_frame();
  // The start script has placed the player and waits on.
  EXPECT_EQ(screen_state, SCREEN_GAMESTART);
  EXPECT_EQ(me->map, demo::MAP_HARBOUR);
  EXPECT_EQ(slots(), (std::array<int, 9>{-1, -1, -1, -1, demo::MAP_HARBOUR, demo::MAP_MARKET, -1, demo::MAP_FOREST,
                                          demo::MAP_MILL}));
  ASSERT_EQ(view_maps.bg_count, 2);
  view_speed[0] = VIEW_STEP;
  std::string out = output_of(0, [] {
    for (int i = 0; i < 100; i++) view_draw();
  });
  EXPECT_EQ(out, "need scroll 1 0\nnew map 1 x 0 y 5\n");
  EXPECT_EQ(me->map, demo::MAP_MARKET);
  int c, r;
  map_from_screen(me->x, me->y, &c, &r);
  EXPECT_EQ(c, 15);  // the market has nothing east of it
  std::vector<uint32_t> px = render();
  // Beyond the market's east edge the sky shows, nowhere the black window.
  EXPECT_EQ(std::count(px.begin(), px.end(), 0xFF000000u), 0);
}

}  // namespace
