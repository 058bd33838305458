// The game view: the start script, walking across map edges (square and
// isometric, straight and diagonal, blocked, and before a network map has
// arrived), teleports, fades, events, dialogs, belt items, and the effects
// that timer threads hand to the main thread.
#include <chrono>
#include <thread>

#include "capture.h"
#include "cron.h"
#include "effectq.h"
#include "golden.h"
#include "main.h"
#include "screen.h"
#include "viewgame.h"

namespace {

void set_event(uint32_t type, SDL_Keycode key = 0) {
  main_event = {};
  main_event.type = type;
  main_event.key.keysym.sym = key;
}

struct View : ViewTest {
  void TearDown() override {
    ticks_set(0);
    ViewTest::TearDown();
  }
  // Walks with (dx, dy) for n frames; what it printed.
  std::string walk(int dx, int dy, int n) {
    view_speed[0] = dx;
    view_speed[1] = dy;
    return output_of(0, [&] {
      for (int i = 0; i < n; i++) view_draw();
    });
  }
};

TEST_F(View, StartScriptPlacesThePlayerWhoWalksEastIntoTheNextMap) {
  v.exp = 2;
  v.start = "PUSH8 0\nPUSHMAP m00 3 2\nCALL location\nEND";
  v.title = true;
  load();
  view_init();
  screen_state = SCREEN_GAMESTART;
  view_frame();
  EXPECT_EQ(screen_state, SCREEN_GAME);
  EXPECT_EQ(slots(), (std::array<int, 9>{-1, -1, -1, -1, 0, 1, -1, -1, -1}));
  set_event(SDL_KEYDOWN, SDLK_RIGHT);
  EXPECT_EQ(view_event(), 1);
  EXPECT_EQ(view_speed[0], 10);
  std::string out = output_of(0, [] {
    for (int i = 0; i < 3; i++) view_draw();
  });
  EXPECT_EQ(out, "need scroll 1 0\nnew map 1 x 0 y 2\n");
  EXPECT_EQ(slots(), (std::array<int, 9>{-1, -1, -1, 0, 1, -1, -1, -1, -1}));
  EXPECT_EQ(me->map, 1);
  // Three steps of 10 from the middle of tile 3 (x 112), less a map width.
  EXPECT_EQ(me->x, 112 + 30 - 128);
  EXPECT_EQ(view_maps.target_x, me->x);
  std::vector<uint32_t> px = render();
  // The player's point is the middle of the window, on the bottom rim of
  // tile (0, 2) of map 1; its inside is just above.
  EXPECT_EQ(pixel(px, TEST_WIN_W, TEST_WIN_W / 2, TEST_WIN_H / 2 - 4), colour(ground(1, 0, 2)));
  EXPECT_TRUE(golden_match("view_walked_east", TEST_WIN_W, TEST_WIN_H, px.data()));
}

struct crossing_t {
  const char *name;
  int kind, map, c, r;  // start tile
  int nx, ny;           // nudge from its map_to_screen pixel
  int dx, dy, frames;
  const char *out;
  int centre;  // map in slot 4 afterwards
};

TEST_F(View, CrossingsOfMapEdges) {
  // A 2 x 2 world of 4 x 4 maps: 0 1 / 2 3.
  const crossing_t cases[] = {
      {"east", MAP_KIND_ORTHO, 0, 3, 1, 0, 0, 10, 0, 2, "need scroll 1 0\nnew map 1 x 0 y 1\n", 1},
      // West at the first pixel outside, as east: not a tile later.
      {"west", MAP_KIND_ORTHO, 1, 0, 1, 0, 0, -10, 0, 2, "need scroll -1 0\nnew map 0 x 3 y 1\n", 0},
      {"north", MAP_KIND_ORTHO, 2, 1, 0, 0, -31, 0, -10, 1, "need scroll 0 -1\nnew map 0 x 1 y 3\n", 0},
      {"diagonal", MAP_KIND_ORTHO, 0, 3, 3, 8, 0, 10, 10, 1, "need scroll 1 1\nnew map 3 x 0 y 0\n", 3},
      {"no neighbour", MAP_KIND_ORTHO, 1, 3, 1, 0, 0, 10, 0, 3, "", 1},
      {"no neighbour diagonally", MAP_KIND_ORTHO, 3, 3, 3, 8, 0, 10, 10, 2, "", 3},
      // Wrapped by one map step in tile space: the player lands inside the
      // new map and no second shift follows.
      {"iso", MAP_KIND_ISO, 0, 3, 1, 0, 8, 10, 10, 3, "need scroll 1 0\nnew map 1 x 0 y 1\n", 1},
      {"iso south", MAP_KIND_ISO, 0, 1, 3, 0, 8, -10, 10, 3, "need scroll 0 1\nnew map 2 x 1 y 0\n", 2},
  };
  for (const crossing_t &k : cases) {
    SCOPED_TRACE(k.name);
    view_exit();
    spr_free();
    world_free();
    v = {.kind = k.kind, .exp = 2, .tw = 32, .th = k.kind == MAP_KIND_ISO ? 16 : 32, .cols = 2, .rows = 2};
    load();
    place(k.map, k.c, k.r);
    me->x += k.nx;
    me->y += k.ny;
    EXPECT_EQ(walk(k.dx, k.dy, k.frames), k.out);
    EXPECT_EQ(slots()[4], k.centre);
    EXPECT_EQ(me->map, k.centre);
    // Inside the centre map, blocked or crossed.
    int c = -1, r = -1;
    map_from_screen(me->x, me->y, &c, &r);
    EXPECT_TRUE(c >= 0 && c < 4 && r >= 0 && r < 4) << c << " " << r;
    EXPECT_EQ(view_maps.target_x, me->x);
  }
}

TEST_F(View, NetworkCrossingBeforeTheMapArrivesKeepsTheLinkedIndex) {
  v.exp = 2;
  load();
  place(0, 3, 1);
  // A network game whose east map has been asked for and not yet arrived.
  world.header.magic[0] = 'X';
  map_free(view_maps.slot[5]);
  view_maps.slot[5] = nullptr;
  EXPECT_EQ(walk(10, 0, 2), "need scroll 1 0\nnew map 1 x 0 y 1\n");
  EXPECT_EQ(me->map, 1);
  EXPECT_EQ(slots(), (std::array<int, 9>{-1, -1, -1, 0, -1, -1, -1, -1, -1}));
  // Walking on in the empty centre changes maps no more.
  EXPECT_EQ(walk(10, 0, 2), "");
  EXPECT_EQ(me->map, 1);
}

TEST_F(View, WithoutALocalPlayerNothingMoves) {
  load();
  place(0, 1, 1);
  int tx = view_maps.target_x;
  state_reset();
  me = nullptr;
  EXPECT_EQ(walk(10, 0, 3), "");
  EXPECT_EQ(view_maps.target_x, tx);
}

TEST_F(View, TeleportToTheCentreMapMovesTheTargetOnly) {
  load();
  place(0, 0, 0);
  const map_t *centre = view_maps.slot[4];
  render();
  int cx = view_maps.cam_x;
  view_teleport(0, 50, 60);
  EXPECT_EQ(view_maps.slot[4], centre);
  EXPECT_EQ(view_maps.cam_x, cx);
  EXPECT_EQ(view_maps.target_x, 50);
  render();
  EXPECT_EQ(view_maps.cam_x, 50);
  EXPECT_EQ(view_maps.cam_y, 60);
  // Another map: camera and target at once.
  view_teleport(1, 7, 8);
  EXPECT_EQ(slots()[4], 1);
  EXPECT_EQ(view_maps.cam_x, 7);
  EXPECT_EQ(view_maps.target_y, 8);
}

TEST_F(View, StartScriptResults) {
  struct {
    const char *script;
    bool title;
    int first, later;  // screen after the first frame, and after a second
  } cases[] = {
      {"", false, SCREEN_GAMESTART, SCREEN_GAMESTART},
      {"PUSH8 1\nEND", true, SCREEN_GAME, SCREEN_GAME},
      // Without a character world the game screen is the credits.
      {"PUSH8 1\nEND", false, SCREEN_CREDITS, SCREEN_CREDITS},
      {"CALL exit\nEND", false, SCREEN_CREDITS, SCREEN_CREDITS},
      {"CALL exit\nEND", true, SCREEN_TITLE, SCREEN_TITLE},
      {"PUSH8 5\nCALL delay\nEND", true, SCREEN_GAMESTART, SCREEN_GAME},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.script);
    view_exit();
    spr_free();
    world_free();
    v = {};
    v.start = k.script;
    v.title = k.title;
    load();
    view_init();
    screen_state = SCREEN_GAMESTART;
    ticks_set(1000);
    view_frame();
    EXPECT_EQ(screen_state, k.first);
    if (screen_state != SCREEN_GAMESTART) continue;
    ticks_set(2000);
    view_frame();
    EXPECT_EQ(screen_state, k.later);
  }
  // Escape leaves a start script behind for the game.
  set_event(SDL_KEYDOWN, SDLK_ESCAPE);
  screen_state = SCREEN_GAMESTART;
  EXPECT_EQ(view_event(), 1);
  EXPECT_EQ(screen_state, SCREEN_GAME);
}

TEST_F(View, EventsFadesAndKeys) {
  load();
  place(0, 0, 0);
  screen_state = SCREEN_GAME;
  // Releasing any key stops walking both ways.
  view_speed[0] = view_speed[1] = 10;
  set_event(SDL_KEYUP, SDLK_a);
  view_event();
  EXPECT_EQ(view_speed[0], 0);
  EXPECT_EQ(view_speed[1], 0);
  for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_BACKSPACE, SDLK_F10, SDLK_AC_BACK}) {
    set_event(SDL_KEYDOWN, k);
    EXPECT_EQ(view_event(), 0) << k;  // ends the program
  }
  // A fade-out ignores events and ends by leaving the game, drawing nothing
  // in its last frame.
  ticks_set(1000);
  view_fadeout();
  ticks_set(1250);
  view_draw();
  EXPECT_EQ(view_alpha, 128);
  set_event(SDL_KEYDOWN, SDLK_RIGHT);
  EXPECT_EQ(view_event(), 1);
  EXPECT_EQ(view_speed[0], 0);
  ticks_set(1500);
  copies_reset();
  view_draw();
  EXPECT_EQ(view_alpha, 0);
  EXPECT_EQ(view_fade, 0);
  EXPECT_EQ(copies.count, 0);
  EXPECT_EQ(screen_state, SCREEN_CREDITS);
  // A fade-in reaches full alpha after 500 ms.
  screen_state = SCREEN_GAME;
  view_fadein();
  ticks_set(1750);
  view_draw();
  EXPECT_EQ(view_alpha, 127);
  ticks_set(2000);
  view_draw();
  EXPECT_EQ(view_alpha, 255);
  EXPECT_EQ(view_fade, 0);
}

TEST_F(View, DialogHooks) {
  load();
  screen_state = SCREEN_GAME;
  int flag = 7, other = 0;
  int32_t regs[26] = {};
  view_dlgstart(world.numdlg, &flag, regs);
  EXPECT_EQ(view_dialog, -1);
  EXPECT_EQ(flag, 7);
  view_dlgstart(0, &flag, regs);
  EXPECT_EQ(view_dialog, 0);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(view_dlgctx, regs);
  // Every event goes to the dialog.
  set_event(SDL_KEYDOWN, SDLK_RIGHT);
  EXPECT_EQ(view_event(), 1);
  EXPECT_EQ(view_speed[0], 0);
  // A dialog started over another releases the first one's script.
  view_dlgstart(0, &other, nullptr);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(other, 1);
  // It ends at its deadline.
  view_dlgtime = 5000;
  ticks_set(4999);
  view_frame();
  EXPECT_EQ(view_dialog, 0);
  ticks_set(5000);
  view_frame();
  EXPECT_EQ(view_dialog, -1);
  EXPECT_EQ(other, 0);
  // A flag whose frame is gone is not written.
  view_dlgstart(0, &flag, nullptr);
  ui_forget_wait(&flag);
  flag = 3;
  view_dlgend();
  EXPECT_EQ(flag, 3);
}

TEST_F(View, UseItemPrintsItsBeltEntry) {
  load();
  state_belt.fill(-1);
  state_belt[31] = 5;
  struct {
    int object, slot;
    const char *out;
  } cases[] = {
      {DOT, -1, "use item 1.0011 belt index -1\n"},
      {DOT, 31, "use item 1.0011 belt index 5\n"},
      {DOT, 32, "use item 1.0011 belt index -1\n"},  // past the belt
      {DOT, 100000, "use item 1.0011 belt index -1\n"},
      {0, 31, ""},  // no definition
      {-1, 0, ""},
  };
  for (const auto &k : cases)
    EXPECT_EQ(output_of(0, [&] { view_useitem(k.object, k.slot); }), k.out) << k.object << " " << k.slot;
  state_reset();
  EXPECT_EQ(output_of(0, [] { view_useitem(DOT, 31); }), "");
}

// Waits up to a second for a condition another thread makes true.
template <class F>
bool eventually(F f) {
  for (int i = 0; i < 1000 && !f(); i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return f();
}

TEST_F(View, TimerThreadEffectsReachTheMainThread) {
  v.timer = "PUSHDLG talk\nPUSH8 50\nCALL dialog\nEND";
  load();
  effectq_offmain = 0;
  view_init();  // starts the timer's thread
  ASSERT_EQ(cron_jobs.size(), 1u);
  int *wait = &cron_jobs[0]->frame.wait;
  // The script waits from the moment the command returns...
  ASSERT_TRUE(eventually([&] { return std::atomic_ref<int>(*wait).load() == 1; }));
  // ...while the dialog itself starts on the main thread, with the frame.
  EXPECT_EQ(view_dialog, -1);
  std::thread([] {
    std::lock_guard<std::recursive_mutex> l(state_lock);
    view_teleport(1, 16, 31);
  }).join();
  EXPECT_EQ(view_maps.slot[4], nullptr);
  frame(100);
  EXPECT_EQ(view_dialog, 0);
  EXPECT_EQ(view_dlgflag, wait);
  EXPECT_EQ(slots()[4], 1);
  EXPECT_EQ(view_maps.target_x, 16);
  // Ending the dialog lets the script run on.
  view_dlgend();
  ASSERT_TRUE(eventually([&] { return std::atomic_ref<int>(*wait).load() == 0; }));
  // Nothing that belongs to the main thread ran anywhere else; the check
  // itself does see another thread.
  EXPECT_EQ(effectq_offmain, 0);
  std::thread([] { effectq_check(); }).join();
  EXPECT_EQ(effectq_offmain, 1);
  effectq_offmain = 0;
}

TEST_F(View, QueuedEffectsKeepTheirWaitUntilTheMainThreadEndsIt) {
  load();
  // Without a cutscene player the main thread releases the wait a queued
  // call set; a chooser the game does not have never sets it; a frame that
  // is gone is not written.
  int cut = 0, chooser = 0, gone = 0;
  std::thread([&] {
    cutscene_play(0, &cut);
    chooser_start(0, &chooser, nullptr);
    view_dlgstart(0, &gone, nullptr);
  }).join();
  EXPECT_EQ(cut, 1);
  EXPECT_EQ(chooser, 0);
  EXPECT_EQ(gone, 1);
  ui_forget_wait(&gone);
  effectq_drain();
  EXPECT_EQ(cut, 0);
  EXPECT_EQ(chooser, 0);
  EXPECT_EQ(view_dialog, 0);
  EXPECT_EQ(view_dlgflag, nullptr);
  gone = 4;
  view_dlgend();
  EXPECT_EQ(gone, 4);
}

}  // namespace
