// The screen machine: switching with its two rewrites, opening a game from
// the command line, the logo with its badge and fade, the error strip, and
// text in the built-in font drawn into textures.
#include <SDL.h>
#include <SDL_mixer.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "capture.h"
#include "files.h"
#include "games.h"
#include "launcher.h"
#include "main.h"
#include "msgtab.h"
#include "player_test.h"
#include "qgf.h"
#include "screen.h"
#include "world.h"

namespace {

struct Screens : player_test {
  static void SetUpTestSuite() { main_loaduifont(); }
  void SetUp() override {
    player_test::SetUp();
    files_games = home / "games";  // none installed
  }
};

// The pixels of a region of the UI image.
std::vector<uint32_t> ui_region(const SDL_Rect &r) {
  std::vector<uint32_t> px;
  for (int y = r.y; y < r.y + r.h; y++)
    for (int x = r.x; x < r.x + r.w; x++) px.push_back(main_uipixels[(size_t)y * main_uipixels_w + x]);
  return px;
}

// What an image region looks like copied onto black: where it is opaque it
// shows as it is, where clear the black stays. Pixels in between are not
// compared (the blend rounds). The count of pixels compared.
int expect_shown_on_black(const std::vector<uint32_t> &shown, const std::vector<uint32_t> &image) {
  EXPECT_EQ(shown.size(), image.size());
  int compared = 0;
  for (size_t i = 0; i < shown.size() && i < image.size(); i++) {
    uint32_t a = image[i] >> 24;
    if (a != 0 && a != 0xFF) continue;
    EXPECT_EQ(shown[i] & 0xFFFFFF, a ? image[i] & 0xFFFFFF : 0) << i;
    compared++;
  }
  return compared;
}

TEST_F(Screens, SetRewritesThenLeavesAndEnters) {
  world.cut.resize(1);
  struct {
    const char *what;
    int charworld, intro, to, want;
  } cases[] = {
      {"game without characters shows the credits", 0, -1, SCREEN_GAME, SCREEN_CREDITS},
      {"game with characters", 1, -1, SCREEN_GAME, SCREEN_GAME},
      {"intro already played", 1, -1, SCREEN_INTRO, SCREEN_TITLE},
      {"intro due", 1, 0, SCREEN_INTRO, SCREEN_INTRO},
      {"intro naming no cutscene", 1, 5, SCREEN_INTRO, SCREEN_TITLE},
      {"no intro and no characters: straight to the game", 0, -1, SCREEN_INTRO, SCREEN_GAMESTART},
      {"other ids as they are", 0, -1, SCREEN_QUIT, SCREEN_QUIT},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    world.charworld = c.charworld;
    world.intro = c.intro;
    screen_state = SCREEN_LOGO;
    screen_set(c.to);
    EXPECT_EQ(screen_state, c.want);
  }
}

TEST_F(Screens, SameScreenAgainRunsBothSteps) {
  install_games(files_games, game_names(2));
  screen_set(SCREEN_LAUNCHER);
  EXPECT_EQ(launcher.count, 2);
  install_games(files_games, {"game03"});
  screen_set(SCREEN_LAUNCHER);
  EXPECT_EQ(launcher.count, 3);
  // Leaving frees the list and the picture, and leaving twice is harmless.
  screen_set(SCREEN_LOGO);
  EXPECT_EQ(launcher.count, 0);
  EXPECT_TRUE(launcher.list.empty());
  EXPECT_EQ(screen_tex, nullptr);
  launcher_leave();
  EXPECT_EQ(screen_tex, nullptr);
}

TEST_F(Screens, OpenGameChecksTheHeader) {
  std::string magic = FILES_MAGIC;
  gf::builder good;
  std::string good_path = write_game(home / "good.orv", good);
  auto header_with = [&](int at, uint8_t v) {
    gf::builder g;
    g.hdr[at] = v;
    return write_game(home / ("h" + std::to_string(at) + "_" + std::to_string(v) + ".orv"), g);
  };
  auto file_of = [&](const std::string &name, const std::string &bytes) { return home.put(name, bytes); };
  std::string header40(reinterpret_cast<const char *>(good.hdr), 40);
  struct {
    const char *what;
    std::string arg;
    int ret, screen, frame_ms, msg;
    bool path_kept;
  } cases[] = {
      {"valid, fps 30", good_path, 1, SCREEN_LOGO, 33, -1, true},
      {"file:// prefix", "file://" + good_path, 1, SCREEN_LOGO, 33, -1, true},
      {"fps 0 counts as 10", header_with(39, 0), 1, SCREEN_LOGO, 100, -1, true},
      {"fps 60", header_with(39, 60), 1, SCREEN_LOGO, 16, -1, true},
      {"fps 200 counts as 10", header_with(39, 200), 1, SCREEN_LOGO, 100, -1, true},
      {"revision 1", header_with(32, 1), 0, SCREEN_ERROR, -1, MSG_UPGRADE, true},
      {"map kind 2", header_with(33, 2), 0, SCREEN_ERROR, -1, MSG_UPGRADE, true},
      {"10 layers", header_with(41, 10), 0, SCREEN_ERROR, -1, MSG_UPGRADE, true},
      {"10 actions", header_with(40, 10), 0, SCREEN_ERROR, -1, MSG_UPGRADE, true},
      {"6 transports", header_with(42, 6), 0, SCREEN_ERROR, -1, MSG_UPGRADE, true},
      {"maxbc 43", header_with(43, 43), 0, SCREEN_ERROR, -1, MSG_UPGRADE, true},
      {"header cut at 40 bytes", file_of("cut.orv", header40), 0, SCREEN_ERROR, -1, MSG_UPGRADE, true},
      {"the magic line alone", file_of("magic.orv", magic), 0, SCREEN_ERROR, -1, MSG_UPGRADE, true},
      {"10 bytes of the magic", file_of("ten.orv", magic.substr(0, 10)), 0, SCREEN_LAUNCHER, 33, -1, false},
      {"not a game file", file_of("text.orv", std::string(64, 'x')), 0, SCREEN_LAUNCHER, 33, -1, false},
      {"empty file", file_of("empty.orv", ""), 0, SCREEN_LAUNCHER, 33, -1, false},
      {"missing file", home / "missing.orv", 0, SCREEN_LAUNCHER, 33, -1, false},
      {"a directory", home.path, 0, SCREEN_LAUNCHER, 33, -1, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    main_frame_ms = -1;
    errscr_msg = -1;
    screen_state = SCREEN_LOGO;
    EXPECT_EQ(main_opengame(c.arg.c_str(), "/usr/games/orvp"), c.ret);
    EXPECT_EQ(screen_state, c.screen);
    EXPECT_EQ(main_frame_ms, c.frame_ms);
    EXPECT_EQ(errscr_msg, c.msg);
    std::string path = c.arg.starts_with("file://") ? c.arg.substr(7) : c.arg;
    EXPECT_EQ(main_gamepath, c.path_kept ? path : "");
    EXPECT_EQ(world.deflt, 0);
    if (!c.path_kept) {
      EXPECT_EQ(world.header, world_hdr_t{});
    }
  }
}

TEST_F(Screens, OpenGameDefaultsAndAddresses) {
  std::string beside = write_game(home / "bin/game.orv");
  EXPECT_EQ(main_opengame(nullptr, (home / "bin/orvp").c_str()), 1);
  EXPECT_EQ(main_gamepath, beside);
  EXPECT_EQ(world.deflt, 1);
  EXPECT_EQ(screen_state, SCREEN_LOGO);
  // An empty argument is none; a program path without '/' means the
  // current directory.
  std::filesystem::path cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir((home / "bin").c_str()), 0);
  EXPECT_EQ(main_opengame("", "orvp"), 1);
  EXPECT_EQ(main_gamepath, "./game.orv");
  EXPECT_EQ(world.deflt, 1);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  // No game beside the program: the chooser, and the flag is cleared.
  EXPECT_EQ(main_opengame(nullptr, (home / "orvp").c_str()), 0);
  EXPECT_EQ(world.deflt, 0);
  EXPECT_EQ(screen_state, SCREEN_LAUNCHER);
  // A server address is kept as it is, for the download screen.
  EXPECT_EQ(main_opengame("orv://127.0.0.1:4433", nullptr), 0);
  EXPECT_EQ(main_gamepath, "orv://127.0.0.1:4433");
  EXPECT_EQ(main_frame_ms, 33);
  EXPECT_EQ(screen_state, SCREEN_DOWNLOAD);
}

TEST_F(Screens, LogoBadgeOfALocalGame) {
  // Named on the command line: badge A; the default game: badge B. Both
  // stand at the bottom left, the logo in the middle.
  struct {
    int deflt;
    SDL_Rect badge;
  } cases[] = {{0, {0, 158, 120, 42}}, {1, {120, 158, 100, 42}}};
  memcpy(world.header.magic, FILES_MAGIC, 16);
  for (auto &c : cases) {
    SCOPED_TRACE(c.deflt);
    world.deflt = c.deflt;
    SDL_RenderClear(main_renderer);
    screen_logo();
    SDL_Rect at{0, TEST_WIN_H - 42, c.badge.w, 42};
    EXPECT_GT(expect_shown_on_black(read_pixels(&at), ui_region(c.badge)), 1000);
    // The logo's left 60 columns are outside the 320-pixel window.
    SDL_Rect logo{0, (TEST_WIN_H - 196) / 2, 320, 158};
    EXPECT_GT(expect_shown_on_black(read_pixels(&logo), ui_region({60, 0, 320, 158})), 10000);
  }
  // A network game shows no badge.
  world.header.magic[0] = 0;
  SDL_RenderClear(main_renderer);
  screen_logo();
  SDL_Rect at{0, TEST_WIN_H - 42, 120, 42};
  for (uint32_t p : read_pixels(&at)) ASSERT_EQ(p & 0xFFFFFF, 0u);
}

TEST_F(Screens, LogoLoadingThenFade) {
  // fps 60: a fade of 30, so 31 frames, the last at alpha 0, with the badge
  // kept whole; then the intro, which without one is the title menu.
  gf::builder g;
  g.hdr[39] = 60;
  ASSERT_EQ(main_opengame(write_game(home / "game.orv", g).c_str(), nullptr), 1);
  frame(1);
  EXPECT_EQ(screen_state, SCREEN_LOADING);
  frame(2);
  EXPECT_EQ(screen_state, SCREEN_LOGOFADE);
  EXPECT_EQ(screen_fade_len, 30);
  world.charworld = 1;  // so that the title is where it ends
  world.intro = -1;
  int fade_frames = 0;
  std::vector<uint32_t> last;
  while (screen_state == SCREEN_LOGOFADE && fade_frames < 100) {
    frame(3 + fade_frames++);
    last = test_frame;
  }
  EXPECT_EQ(fade_frames, 31);
  EXPECT_EQ(screen_state, SCREEN_TITLE);
  // The last fade frame: the logo gone, the badge as it is.
  for (int y = 22; y < 22 + 158; y++) ASSERT_EQ(pixel(last, TEST_WIN_W, 160, y) & 0xFFFFFF, 0u) << y;
  std::vector<uint32_t> badge;
  for (int y = TEST_WIN_H - 42; y < TEST_WIN_H; y++)
    for (int x = 0; x < 120; x++) badge.push_back(pixel(last, TEST_WIN_W, x, y));
  EXPECT_GT(expect_shown_on_black(badge, ui_region({0, 158, 120, 42})), 1000);
}

TEST_F(Screens, FadeLengthFromTheFrameRate) {
  struct {
    int fps, len;
  } cases[] = {{60, 30}, {10, 5}, {11, 5}, {120, 60}, {9, 5}, {200, 5}, {0, 5}};
  for (auto &c : cases) {
    world.header.fps = (uint8_t)c.fps;
    screen_set(SCREEN_LOGOFADE);
    EXPECT_EQ(screen_fade_len, c.len) << c.fps;
    EXPECT_EQ(screen_fade, c.len) << c.fps;
  }
}

TEST_F(Screens, LoadFailureShowsTheErrorScreen) {
  // A header that passes but a body that does not load.
  gf::builder g;
  g.flip_crc = true;
  ASSERT_EQ(main_opengame(write_game(home / "game.orv", g).c_str(), nullptr), 1);
  frame(1);
  frame(2);
  EXPECT_EQ(screen_state, SCREEN_ERROR);
  EXPECT_EQ(errscr_msg, MSG_BAD_FILE);
}

TEST_F(Screens, LoadingOpensTheAudioDeviceOrGoesOnWithout) {
  std::string game = write_game(home / "game.orv");
  auto load = [&] {
    world_free();
    EXPECT_EQ(main_opengame(game.c_str(), nullptr), 1);
    return output_of(2, [] { EXPECT_EQ(main_loadgame(), 1); });
  };
  EXPECT_NE(load().find("orvp: opening audio 44100Hz ok\r\n"), std::string::npos);
  EXPECT_EQ(media_audio_ok, 1);
  Mix_CloseAudio();
  // The mixer opens the audio itself when SDL's is down: with no driver to
  // find, only that fails.
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  setenv("SDL_AUDIODRIVER", "nosuchdriver", 1);
  EXPECT_NE(load().find("orvp: opening audio 44100Hz failed\r\n"), std::string::npos);
  EXPECT_EQ(media_audio_ok, 0);
  EXPECT_EQ(screen_state, SCREEN_LOGO);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0);
}

TEST_F(Screens, ErrorStripAndItsKey) {
  errscr_msg = MSG_BAD_FILE;
  screen_set(SCREEN_ERROR);
  ASSERT_NE(screen_tex, nullptr);
  EXPECT_EQ(screen_tex_w, TEST_WIN_W);
  EXPECT_EQ(screen_tex_h, 42);
  push_key(SDLK_LSHIFT);  // its press keeps the screen, its release ends it
  main_frame();
  EXPECT_EQ(main_running, 0);
  frame(1);
  // The bottom 42 rows: the strip's blue with the message in white, centred
  // from x (320 - width) / 2 and 13 rows down.
  const char *text = main_msg[MSG_BAD_FILE];
  int left = (TEST_WIN_W - screen_textwidth(text)) / 2, white = 0, first_x = TEST_WIN_W;
  for (int y = TEST_WIN_H - 42; y < TEST_WIN_H; y++)
    for (int x = 0; x < TEST_WIN_W; x++) {
      uint32_t p = pixel(test_frame, TEST_WIN_W, x, y);
      ASSERT_TRUE(p == 0xFF000040 || p == 0xFFFFFFFF) << x << "," << y << " " << std::hex << p;
      if (p != 0xFFFFFFFF) continue;
      white++;
      first_x = std::min(first_x, x);
      ASSERT_GE(y, TEST_WIN_H - 42 + 13);
      ASSERT_LT(y, TEST_WIN_H - 42 + 13 + 16);
    }
  EXPECT_GT(white, 100);
  EXPECT_GE(first_x, left);
  EXPECT_LE(first_x, left + 4);
  expect_golden("error_screen", test_frame, TEST_WIN_W, TEST_WIN_H);
}

TEST_F(Screens, ErrorScreenEndsOnReleases) {
  struct {
    uint32_t type;
    int ret;
  } cases[] = {{SDL_KEYUP, 0},         {SDL_MOUSEBUTTONUP, 0},       {SDL_FINGERUP, 0},
               {SDL_JOYBUTTONUP, 0},   {SDL_CONTROLLERBUTTONUP, 0},  {SDL_KEYDOWN, 1},
               {SDL_MOUSEBUTTONDOWN, 1}, {SDL_MOUSEMOTION, 1},       {SDL_CONTROLLERBUTTONDOWN, 1}};
  for (auto &c : cases) {
    main_event = {};
    main_event.type = c.type;
    EXPECT_EQ(errscr_event(), c.ret) << c.type;
  }
}

TEST_F(Screens, ErrorMessageOutOfRangeShowsAnEmptyStrip) {
  for (int msg : {-1, (int)MSG_COUNT, 1 << 30}) {
    errscr_msg = msg;
    screen_set(SCREEN_ERROR);
    frame(1);
    for (int x = 0; x < TEST_WIN_W; x++) ASSERT_EQ(pixel(test_frame, TEST_WIN_W, x, TEST_WIN_H - 20), 0xFF000040u);
  }
}

// Text drawn into a streaming texture of w x h, read back through the
// renderer (a locked texture is write-only).
struct TextTex {
  SDL_Texture *tex;
  int w, h;
  TextTex(int w, int h) : w(w), h(h) {
    tex = SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, w, h);
    clear();
  }
  ~TextTex() { SDL_DestroyTexture(tex); }
  void clear() {
    std::vector<uint32_t> black((size_t)w * h, 0xFF000000);
    SDL_UpdateTexture(tex, nullptr, black.data(), w * 4);
  }
  std::vector<uint32_t> draw(int x, int y, const char *text) {
    clear();
    qgf_dst.fg_color = 0xFFFFFFFF;
    qgf_dst.bg_color = 0;
    screen_drawtext(tex, x, y, text);
    SDL_RenderClear(main_renderer);
    SDL_Rect r{0, 0, w, h};
    SDL_RenderCopy(main_renderer, tex, nullptr, &r);
    return read_pixels(&r);
  }
};

// The frame shifted right by dx pixels (columns moved in are black).
std::vector<uint32_t> shifted(const std::vector<uint32_t> &px, int w, int dx) {
  std::vector<uint32_t> out(px.size(), 0xFF000000);
  for (size_t y = 0; y < px.size() / w; y++)
    for (int x = 0; x < w; x++)
      if (x + dx >= 0 && x + dx < w) out[y * w + x + dx] = px[y * w + x];
  return out;
}

TEST_F(Screens, DrawTextPenAndClipping) {
  TextTex t(64, 40);
  std::vector<uint32_t> b = t.draw(0, 0, "B");
  int lit = 0;
  for (uint32_t p : b) lit += p == 0xFFFFFFFF;
  ASSERT_GT(lit, 10);
  int adv = main_advance('A');
  ASSERT_EQ(adv, 8);
  // A text that starts left of the texture moves through without drawing
  // until the pen is inside; a code point past U+10FFFF has no advance.
  EXPECT_EQ(t.draw(-adv, 0, "AB"), b);
  EXPECT_EQ(t.draw(0, 0, "\xF4\x90\x80\x80" "B"), b);
  EXPECT_EQ(t.draw(8, 0, "B"), shifted(b, 64, 8));
  // A newline goes back to x and 16 rows down.
  std::vector<uint32_t> two = t.draw(8, 0, "A\nB");
  std::vector<uint32_t> below = shifted(b, 64, 8);
  for (int y = 16; y < 40; y++)
    for (int x = 0; x < 64; x++) EXPECT_EQ(two[y * 64 + x], below[(y - 16) * 64 + x]) << x << "," << y;
  // Nothing at all above y -15 or right of the texture.
  std::vector<uint32_t> black((size_t)64 * 40, 0xFF000000);
  EXPECT_EQ(t.draw(0, -16, "B"), black);
  EXPECT_EQ(t.draw(65, 0, "B"), black);
  EXPECT_EQ(t.draw(0, 41, "B"), black);
}

TEST_F(Screens, DrawTextKeepsToTheTexturesOwnSize) {
  // The screen texture's recorded size says more than the texture has: the
  // drawing follows the texture (under ASan an overrun would show).
  TextTex t(8, 8);
  screen_tex_w = 4000;
  screen_tex_h = 4000;
  std::vector<uint32_t> px = t.draw(0, -4, "WWWWWWWWWWWWWWWW\nWWWWWWWW");
  int lit = 0;
  for (uint32_t p : px) lit += p == 0xFFFFFFFF;
  EXPECT_GT(lit, 0);
  // The locked screen texture: only the locked part is drawn.
  ASSERT_TRUE(screen_newtex(64, 80));
  SDL_Rect band{0, 40, 64, 40};
  ASSERT_TRUE(screen_lock(&band));
  screen_fill({0, 0, 64, 80}, 0xFF000000);
  qgf_dst.fg_color = 0xFFFFFFFF;
  screen_drawtext(screen_tex, 0, 30, "B\nB\nB\nB");
  screen_unlock();
  SDL_RenderClear(main_renderer);
  SDL_Rect r{0, 0, 64, 80};
  SDL_RenderCopy(main_renderer, screen_tex, nullptr, &r);
  std::vector<uint32_t> shown = read_pixels(&r);
  int above = 0, inside = 0;
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 64; x++) (y < 40 ? above : inside) += shown[y * 64 + x] == 0xFFFFFFFF;
  EXPECT_EQ(above, 0);
  EXPECT_GT(inside, 20);
  screen_freetex();
  screen_freetex();
}

}  // namespace
