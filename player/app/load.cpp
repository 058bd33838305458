// Opening the game named on the command line or picked in the chooser,
// loading it behind the logo, and the one saved game of a game without
// characters.
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "files.h"
#include "main.h"
#include "map.h"
#include "msgtab.h"
#include "screen.h"
#include "sprite.h"
#include "state.h"
#include "view.h"
#include "theme.h"
#include "world.h"

int media_audio_ok = 0;

namespace {

constexpr int AUDIO_RATE = 44100;

// The default game file: beside the program, else in the current directory.
std::string default_game(const char *progpath) {
  const char *slash = progpath ? strrchr(progpath, '/') : nullptr;
  return slash ? std::string(progpath, (size_t)(slash - progpath + 1)) + "game.orv" : "./game.orv";
}

// The game user's values: every per-entity slot at its attribute's default,
// as a saved and reloaded game would have them.
void default_values(user_t &u) {
  std::vector<int32_t> v((size_t)std::max(world.numslots, 0), 0);
  for (const world_attr_t &a : world.attr)
    if (a.kind <= WORLD_ATTR_VAR && a.slot >= 0 && (size_t)a.slot < v.size())
      v[(size_t)a.slot] = std::clamp(a.def, STATE_VALUE_MIN, STATE_VALUE_MAX);
  u.ent.values = std::move(v);
}

}  // namespace

int main_opengame(const char *game, const char *progpath) {
  world.header = {};
  world.deflt = 0;
  main_gamepath.clear();
  std::string path;
  if (!game || !*game) {
    path = default_game(progpath);
    world.deflt = 1;
  } else if (!strncmp(game, "orv://", 6)) {
    main_gamepath = game;
    main_frame_ms = 33;
    screen_set(SCREEN_DOWNLOAD);
    return 0;
  } else {
    path = strncmp(game, "file://", 7) ? game : game + 7;
  }
  if (!path.empty()) {
    if (files_t f = files_open(path.c_str(), "rb")) {
      size_t n = fread(&world.header, 1, sizeof world.header, f.get());
      if (n > 0 && !memcmp(world.header.magic, FILES_MAGIC, 16)) main_gamepath = path;
    }
  }
  if (main_gamepath.empty()) {
    world.header = {};
    world.deflt = 0;
    main_frame_ms = 33;
    screen_set(SCREEN_LAUNCHER);
    return 0;
  }
  if (!world_check_header(&world.header)) {
    errscr_msg = MSG_UPGRADE;
    screen_set(SCREEN_ERROR);
    return 0;
  }
  int fps = world.header.fps >= 10 && world.header.fps <= 120 ? world.header.fps : 10;
  main_frame_ms = 1000 / fps;
  screen_set(SCREEN_LOGO);
  return 1;
}

int main_loadgame() {
  if (!world_open(main_gamepath.c_str())) {
    errscr_msg = MSG_BAD_FILE;
    screen_set(SCREEN_ERROR);
    return 0;
  }
  world_setup(main_lang);
  // The rate is the mixer's whatever the game's header asks; without a
  // device the game runs silent.
  media_audio_ok = Mix_OpenAudio(AUDIO_RATE, AUDIO_S16LSB, 2, 4096) == 0;
  if (main_verbose >= 2) printf("orvp: opening audio %uHz %s\r\n", AUDIO_RATE, media_audio_ok ? "ok" : "failed");
  spr_load();
  ui_loadfonts();
  map_init_geom();
  return 1;
}

void screen_nochar() {
  // Without a saves directory the game still runs, unsaved.
  std::string path;
  if (!files_saves.empty()) path = files_saves + "/" + files_gameid_dir(world.header.id) + "/game.sav";
  // A game.sav that does not load is set aside by the loader, never
  // overwritten.
  if (path.empty() || !state_load_save(path.c_str())) {
    uint8_t hash[32] = {};
    memcpy(hash, world.header.id, sizeof world.header.id);
    int32_t u;
    {
      std::lock_guard<std::recursive_mutex> g(state_lock);
      u = user_add("game", hash, nullptr, nullptr);
      if (u >= 0) default_values(*world.user[(size_t)u]);
    }
    if (u >= 0 && !path.empty() && !state_write_save(path.c_str(), nullptr, 0, 0) && main_verbose >= 1)
      printf("orvp: unable to write %s\r\n", path.c_str());
  }
  screen_state = SCREEN_GAMESTART;
  view_init();
}
