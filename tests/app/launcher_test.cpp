// The game chooser over installed-game trees, with keys, mouse, wheel and
// controller, in an 800 x 600 window as the list's layout is given for it;
// once in the real orvp with /usr/share/games of its own.
#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "files.h"
#include "games.h"
#include "launcher.h"
#include "main.h"
#include "msgtab.h"
#include "orvp_proc.h"
#include "player_test.h"
#include "screen.h"
#include "world.h"

namespace {

constexpr int W = 800, H = 600;

struct Launcher : player_test {
  static void SetUpTestSuite() { main_loaduifont(); }
  void SetUp() override {
    player_test::SetUp();
    main_openwindow(W, H);
    files_games = home / "games";
    std::filesystem::create_directories(files_games);
  }
  void enter(int games) {
    install_games(files_games, game_names(games));
    screen_set(SCREEN_LAUNCHER);
  }
  static int y0() { return (H - 96 - launcher.view.h) / 2 + 96; }
  static int event(const SDL_Event &e) {
    main_event = e;
    return launcher_event();
  }
  static int key(uint32_t type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    return event(e);
  }
  static int press(int y) { return key_mouse(SDL_MOUSEBUTTONDOWN, y); }
  static int release(int y) { return key_mouse(SDL_MOUSEBUTTONUP, y); }
  static int key_mouse(uint32_t type, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.x = W / 2;
    e.button.y = y;
    return event(e);
  }
  static int motion(int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.y = y;
    return event(e);
  }
  static int wheel(int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = dy;
    return event(e);
  }
  static int pad(uint32_t type, int button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.button = (uint8_t)button;
    return event(e);
  }
  static int stick(int axis, int value) {
    SDL_Event e{};
    e.type = SDL_CONTROLLERAXISMOTION;
    e.caxis.axis = (uint8_t)axis;
    e.caxis.value = (int16_t)value;
    return event(e);
  }
  std::string game_path(int i) { return files_games + "/" + game_names(i + 1).back() + "/game.orv"; }
};

TEST_F(Launcher, TreesOfGames) {
  struct {
    int games;
    int screen;
    SDL_Rect view;  // the visible part of the picture
  } cases[] = {
      {0, SCREEN_LAUNCHER, {0, 0, W, 40}},
      {1, SCREEN_LOGO, {}},  // the one game opens at once, no list drawn
      {12, SCREEN_LAUNCHER, {0, 0, W, 480}},  // 480 < 505: all of it
      {20, SCREEN_LAUNCHER, {0, 0, W, 504}},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.games);
    std::filesystem::remove_all(files_games);
    enter(c.games);
    EXPECT_EQ(screen_state, c.screen);
    EXPECT_EQ(launcher.view.y, c.view.y);
    EXPECT_EQ(launcher.view.w, c.view.w);
    EXPECT_EQ(launcher.view.h, c.view.h);
    if (c.screen != SCREEN_LAUNCHER) {
      EXPECT_EQ(main_gamepath, game_path(0));
      EXPECT_EQ(screen_tex, nullptr);
      EXPECT_EQ(launcher.count, 0);
      continue;
    }
    EXPECT_EQ(launcher.count, c.games);
    EXPECT_EQ(screen_tex_w, W);
    EXPECT_EQ(screen_tex_h, 40 * std::max(c.games, 1));
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_ENABLE);
  }
  // Without games a key press keeps the message up and its release ends.
  std::filesystem::remove_all(files_games);
  enter(0);
  EXPECT_EQ(key(SDL_KEYDOWN, SDLK_DOWN), 1);
  EXPECT_EQ(key(SDL_KEYUP, SDLK_DOWN), 0);
  EXPECT_EQ(pad(SDL_CONTROLLERBUTTONUP, 0), 0);
}

TEST_F(Launcher, TheListAsDrawn) {
  enter(12);
  frame(1);
  // The logo strip at the top, the rows from y0 = 108: the first lit.
  EXPECT_EQ(y0(), 108);
  EXPECT_EQ(pixel(test_frame, W, 0, y0()), 0xFF200000u);
  EXPECT_EQ(pixel(test_frame, W, 0, y0() + 40), 0xFF040404u);
  EXPECT_EQ(pixel(test_frame, W, 0, y0() + 35) & 0xFFFFFF, 0u);  // the gap between rows
  // Each name in its row, white on the selected one, grey on the others.
  auto count = [&](int row, uint32_t colour) {
    int n = 0;
    for (int y = y0() + 40 * row; y < y0() + 40 * row + 32; y++)
      for (int x = 0; x < W; x++) n += pixel(test_frame, W, x, y) == colour;
    return n;
  };
  EXPECT_GT(count(0, 0xFFFFFFFF), 30);
  EXPECT_EQ(count(1, 0xFFFFFFFF), 0);
  EXPECT_GT(count(1, 0xFFA0A0A0), 30);
  int strip = 0;
  for (int y = 16; y < 16 + 66; y++) strip += (pixel(test_frame, W, W / 2, y) & 0xFFFFFF) != 0;
  EXPECT_GT(strip, 5);
}

TEST_F(Launcher, KeysScrollToTheSixteenthAndOpenIt) {
  enter(20);
  for (int i = 0; i < 15; i++) key(SDL_KEYDOWN, SDLK_DOWN);
  EXPECT_EQ(launcher.selected, 15);
  // The scroll follows: 40 x 15 - 600 + 136.
  EXPECT_EQ(launcher.view.y, 136);
  EXPECT_EQ(launcher.scroll, 136);
  frame(1);
  EXPECT_EQ(pixel(test_frame, W, 0, y0() + 40 * 15 - 136), 0xFF200000u);
  // Back up: the scroll comes back with the selection.
  for (int i = 0; i < 15; i++) key(SDL_KEYDOWN, SDLK_UP);
  EXPECT_EQ(launcher.scroll, 0);
  for (int i = 0; i < 15; i++) key(SDL_KEYDOWN, SDLK_DOWN);
  // Enter's press shows the row pressed; its release opens the game.
  EXPECT_EQ(key(SDL_KEYDOWN, SDLK_RETURN), 1);
  EXPECT_EQ(key(SDL_KEYUP, SDLK_RETURN), 1);
  EXPECT_EQ(main_gamepath, game_path(15));
  EXPECT_EQ(screen_state, SCREEN_LOGO);
  EXPECT_EQ(launcher.count, 0);
  frame(2);
  EXPECT_EQ(screen_state, SCREEN_LOADING);
}

TEST_F(Launcher, KeysThatLeave) {
  for (SDL_Keycode k : {SDLK_ESCAPE, SDLK_F10, SDLK_BACKSPACE, SDLK_AC_BACK}) {
    enter(3);
    EXPECT_EQ(key(SDL_KEYDOWN, k), 1) << k;
    EXPECT_EQ(key(SDL_KEYUP, k), 0) << k;
  }
  EXPECT_EQ(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_BACK), 0);
}

TEST_F(Launcher, MouseClickDoubleClickAndDrag) {
  enter(20);
  // A click on the fourth row selects it.
  int y = y0() + 40 * 3 + 10;
  press(y);
  release(y);
  EXPECT_EQ(launcher.selected, 3);
  EXPECT_EQ(screen_state, SCREEN_LAUNCHER);
  // A press, a drag of 30 pixels and a release scroll by 30 and select
  // nothing.
  press(y + 5);
  motion(y - 25);
  release(y - 25);
  EXPECT_EQ(launcher.scroll, 30);
  EXPECT_EQ(launcher.selected, 3);
  // Two presses at one y: the second release opens the selected game.
  press(y);
  release(y);
  EXPECT_EQ(launcher.selected, (30 + y - y0()) / 40);
  int picked = launcher.selected;
  press(y);
  EXPECT_EQ(launcher.pressy, -1);
  release(y);
  EXPECT_EQ(screen_state, SCREEN_LOGO);
  EXPECT_EQ(main_gamepath, game_path(picked));
}

TEST_F(Launcher, ReleaseWithoutAPressInTheList) {
  // A release above the list (y 0) that no press in the list began selects
  // nothing, so the row stays in the list; the same after a press outside.
  enter(20);
  release(0);
  EXPECT_EQ(launcher.selected, 0);
  press(10);
  release(10);
  EXPECT_EQ(launcher.selected, 0);
  // A press in the list released above it is a drag that ends the press;
  // a second release there has no press to end.
  press(y0() + 5);
  release(0);
  release(0);
  EXPECT_EQ(launcher.selected, 0);
  EXPECT_EQ(key(SDL_KEYUP, SDLK_RETURN), 1);
  EXPECT_EQ(main_gamepath, game_path(0));
}

TEST_F(Launcher, WheelAndController) {
  enter(20);
  wheel(-1);
  wheel(-1);
  EXPECT_EQ(launcher.selected, 2);
  wheel(1);
  EXPECT_EQ(launcher.selected, 1);
  stick(1, config_gptres + 1);
  stick(3, config_gptres + 1);
  EXPECT_EQ(launcher.selected, 3);
  stick(1, config_gptres);  // at the threshold: nothing
  stick(0, 30000);          // a sideways stick: nothing
  stick(3, -config_gptres - 1);
  EXPECT_EQ(launcher.selected, 2);
  pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(launcher.selected, 3);
  pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_DPAD_UP);
  EXPECT_EQ(launcher.selected, 2);
  // At the last row the wheel does nothing.
  for (int i = 0; i < 30; i++) wheel(-1);
  EXPECT_EQ(launcher.selected, 19);
  int scroll = launcher.scroll;
  wheel(-1);
  EXPECT_EQ(launcher.selected, 19);
  EXPECT_EQ(launcher.scroll, scroll);
  EXPECT_EQ(scroll, 800 - 504);
  // A pad's A button opens the selected game on its release.
  EXPECT_EQ(pad(SDL_CONTROLLERBUTTONDOWN, SDL_CONTROLLER_BUTTON_A), 1);
  EXPECT_EQ(pad(SDL_CONTROLLERBUTTONUP, SDL_CONTROLLER_BUTTON_A), 1);
  EXPECT_EQ(main_gamepath, game_path(19));
}

TEST_F(Launcher, OnlyReadableGamesAreListed) {
  // A 10-byte game file, a plain file, a hidden directory and a game file
  // that is a directory are not games; a name that is not UTF-8 is one.
  install_games(files_games, {"good", ".hidden", "\xFF\xFE"});
  home.put("games/short/game.orv", std::string(FILES_MAGIC).substr(0, 10));
  home.put("games/plain", FILES_MAGIC);
  std::filesystem::create_directories(files_games + "/dir/game.orv");
  screen_set(SCREEN_LAUNCHER);
  ASSERT_EQ(launcher.count, 2);
  int odd = launcher.list[0] == "good" ? 1 : 0;
  EXPECT_EQ(launcher.list[(size_t)odd], "\xFF\xFE");
  frame(1);
  if (odd) key(SDL_KEYDOWN, SDLK_DOWN);
  key(SDL_KEYUP, SDLK_RETURN);
  EXPECT_EQ(screen_state, SCREEN_LOGO);
  EXPECT_EQ(main_gamepath, files_games + "/\xFF\xFE/game.orv");
}

TEST_F(Launcher, AnOnlyGameThatDoesNotOpenFallsBackToTheList) {
  // The one game's file is a pipe whose writer gives the magic line to
  // every other reader: the chooser sees a game, opening it sees none. As
  // soon as a reader has its pipe, a new pipe takes the name, so the next
  // reader waits for the writer's next turn and never reads the end of this
  // one (on a slow machine the writer may still hold it when the reader
  // is done).
  std::string dir = files_games + "/flaky", fifo = dir + "/game.orv";
  std::filesystem::create_directories(dir);
  auto fresh = [&](int k) {
    std::string next = dir + "/next" + std::to_string(k);
    return mkfifo(next.c_str(), 0600) == 0 && rename(next.c_str(), fifo.c_str()) == 0;
  };
  ASSERT_TRUE(fresh(0));
  signal(SIGPIPE, SIG_IGN);
  std::atomic<bool> stop{false};
  std::atomic<int> opens{0};
  std::thread writer([&] {
    for (int k = 1; !stop; k++) {
      int fd = open(fifo.c_str(), O_WRONLY);
      if (fd < 0) break;
      if (!fresh(k)) {
        close(fd);
        break;
      }
      const char *text = opens++ % 2 == 0 ? FILES_MAGIC : "not a game file!";
      if (!stop) (void)!write(fd, text, 16);
      close(fd);
    }
  });
  screen_set(SCREEN_LAUNCHER);
  EXPECT_EQ(screen_state, SCREEN_LAUNCHER);
  EXPECT_EQ(launcher.count, 1);
  EXPECT_EQ(opens, 3);  // listed, opened, listed again: and no more
  EXPECT_NE(screen_tex, nullptr);
  stop = true;
  close(open(fifo.c_str(), O_RDONLY | O_NONBLOCK));
  writer.join();
  signal(SIGPIPE, SIG_DFL);
}

// The real orvp without a game argument, in a mount namespace whose
// /usr/share/games holds the games: one opens at once, twenty are listed.
TEST(LauncherProcess, InstalledGames) {
  if (geteuid() != 0) GTEST_SKIP() << "a mount namespace needs root";
  struct {
    int games;
    bool logo;
  } cases[] = {{1, true}, {20, false}};
  for (auto &c : cases) {
    SCOPED_TRACE(c.games);
    orvp_proc p;
    install_games(p.home / "games", game_names(c.games));
    p.wrapper = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                 "mount -t tmpfs none /usr/share && mkdir /usr/share/games && cp -r \"$0\"/. /usr/share/games && "
                 "exec \"$@\"",
                 p.home / "games"};
    ASSERT_TRUE(p.spawn({}));
    ASSERT_TRUE(p.wait_frames(2)) << p.err();
    EXPECT_EQ(p.stop(), 0) << p.err();
    int w = 0, h = 0;
    std::vector<uint32_t> px = load_image(p.frame_path(2), &w, &h);
    ASSERT_EQ(w, 320);
    // The logo's middle row, or the first row of the list at y 96.
    int logo = 0;
    for (int x = 0; x < w; x++) logo += (pixel(px, w, x, 22 + 79) & 0xFFFFFF) != 0;
    if (c.logo) {
      EXPECT_GT(logo, 50);
    } else {
      EXPECT_EQ(pixel(px, w, 0, 96), 0xFF200000u);
      EXPECT_EQ(pixel(px, w, 0, 136), 0xFF040404u);
    }
  }
}

}  // namespace
