// Start-up after the command line, the paced frame loop, and the shutdown.
#include <SDL_mixer.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "cron.h"
#include "files.h"
#include "main.h"
#include "map.h"
#include "msgtab.h"
#include "osk.h"
#include "player/data/embedded.h"
#include "qgf.h"
#include "screen.h"
#include "theme.h"
#include "world.h"

namespace {

// The inflated UI font that main_uifont points into; fonts are capped well
// above its size.
std::vector<uint8_t> uifont_data;
constexpr size_t UIFONT_CAP = 64u << 20;

void open_window() {
  main_openwindow(config_res_w, config_res_h);
  if ((!main_window || !main_renderer) && (config_res_w != main_desk_w || config_res_h != main_desk_h))
    main_openwindow(main_desk_w, main_desk_h);
  if (!main_window || !main_renderer) {
    SDL_Quit();
    main_fatal(MSG_SDL_INIT);
  }
}

}  // namespace

void main_loaduifont() {
  if (!main_gunzip(data_uifont_qgf_gz, data_uifont_qgf_gz_len, uifont_data, UIFONT_CAP)) main_fatal(MSG_NO_MEMORY);
  main_uifont = uifont_data.data();
  main_uifont_len = uifont_data.size();
  main_buildadv(main_uifont, main_uifont_len);
}

void main_start(const main_args_t &args, const char *progpath) {
  main_pickrow(args.lang);
  osk_init();
  world_free();
  main_banner();
  if (main_trace > 0) printf("orvp: script trace enabled, level %u\r\n", (unsigned)main_trace);
  if (SDL_Init(SDL_INIT_TIMER | SDL_INIT_AUDIO | SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0)
    main_fatal(MSG_SDL_INIT);
  SDL_DisplayMode mode{};
  SDL_GetDesktopDisplayMode(0, &mode);
  main_desk_w = config_res_w = mode.w;
  main_desk_h = config_res_h = mode.h;
  files_init();
  config_load();
  main_lang_forced = 0;
  main_repickrow();
  // The saved language may have changed the row and with it the default page.
  osk_init();
  open_window();
  SDL_ShowCursor(SDL_DISABLE);
  main_loaduifont();
  main_opengame(args.game, progpath);
  main_loadmappings();
  SDL_GameControllerEventState(SDL_ENABLE);
  Mix_Init(MIX_INIT_OGG);
  srand((unsigned)time(nullptr));
  SDL_AddEventWatch(main_eventwatch, nullptr);
}

int main_framedelay(uint32_t now, uint32_t start, int frame_ms) {
  // Signed, so that the clock's wrap and an overrun frame both come out
  // right: an overrun frame gets no sleep and no catch-up.
  int64_t d = (int64_t)frame_ms - (int32_t)(now - start);
  return d > 0 && d <= 999 ? (int)d : 0;
}

void main_loop() {
  for (;;) {
    main_frame();
    if (!main_running) return;
    if (int d = main_framedelay(SDL_GetTicks(), ticks_now(), main_frame_ms)) SDL_Delay((uint32_t)d);
  }
}

void main_quit() {
  if (main_verbose >= 1) printf("orvp: quitting...\r\n");
  screen_set(SCREEN_ERROR);
  cron_stop();
  ui_freefonts();
  world_free();
  files_free();
  map_free_grid(view_grid());
  map_free_grid(cutscene_grid());
  free(main_preview);
  main_preview = nullptr;
  bool other_size = main_window && (main_win_w != main_desk_w || main_win_h != main_desk_h);
  if (osk_text) osk_stop();
  osk_active = 0;
  main_closewindow();
  // Puts the desktop back to its own mode after a window of another size.
  if (other_size) {
    if (SDL_Window *w = SDL_CreateWindow("Orvalind", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, main_desk_w,
                                         main_desk_h, SDL_WINDOW_FULLSCREEN))
      SDL_DestroyWindow(w);
  }
  if (main_controller) SDL_GameControllerClose(main_controller);
  main_controller = nullptr;
  main_uifont = nullptr;
  main_uifont_len = 0;
  uifont_data = {};
  main_gamepath.clear();
  Mix_CloseAudio();
  Mix_Quit();
  SDL_CloseAudio();
  SDL_ShowCursor(SDL_ENABLE);
  SDL_Quit();
}
