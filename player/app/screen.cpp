// The screen machine as far as the frame loop needs it: the id, the step
// table and the switch, and the opening of a game up to its first screen.
// Only the quit screen has a step so far; the screens fill in theirs.
#include "screen.h"

#include <cstdio>
#include <cstring>

#include "files.h"
#include "main.h"
#include "world.h"

int screen_state = SCREEN_ERROR;

namespace {

void quit_render() { main_running = 0; }

}  // namespace

screen_steps_t screen_steps[SCREEN_QUIT + 2] = {
    {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {.render = quit_render},
};

void screen_set(int id) {
  if (screen_stepsof(screen_state).leave) screen_stepsof(screen_state).leave();
  screen_state = id;
  if (screen_stepsof(id).enter) screen_stepsof(id).enter();
}

int main_opengame(const char *game, const char *progpath) {
  world.header = {};
  world.deflt = 0;
  main_gamepath.clear();
  std::string path;
  if (!game || !*game) {
    const char *slash = progpath ? strrchr(progpath, '/') : nullptr;
    path = slash ? std::string(progpath, (size_t)(slash - progpath + 1)) + "game.orv" : "./game.orv";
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
      if (n >= 16 && !memcmp(world.header.magic, FILES_MAGIC, 16)) main_gamepath = path;
    }
  }
  if (main_gamepath.empty()) {
    world.deflt = 0;
    main_frame_ms = 33;
    screen_set(SCREEN_LAUNCHER);
    return 0;
  }
  if (!world_check_header(&world.header)) {
    screen_set(SCREEN_ERROR);
    return 0;
  }
  int fps = world.header.fps >= 10 && world.header.fps <= 120 ? world.header.fps : 10;
  main_frame_ms = 1000 / fps;
  screen_set(SCREEN_LOGO);
  return 1;
}
