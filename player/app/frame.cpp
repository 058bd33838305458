// One frame: events to the current screen, its drawing, and the present.
#include <cstdlib>

#include "effectq.h"
#include "main.h"
#include "osk.h"
#include "screen.h"
#include "world.h"

namespace {

bool local_game() { return world.header.magic[0] == '#'; }

// The theme's cursor sprites come with the sprite loader; until then the
// system cursor stands in.
bool have_cursor_sprite() { return false; }

void mouse_activity() {
  if (screen_state <= SCREEN_INTRO) return;
  if (main_cursor_timer == 0 && !have_cursor_sprite()) SDL_ShowCursor(SDL_ENABLE);
  main_cursor_timer = world.header.fps;
}

void controller_close() {
  if (main_controller) SDL_GameControllerClose(main_controller);
  main_controller = nullptr;
}

// False when the event ends the program.
bool handle_event() {
  switch (main_event.type) {
    case SDL_QUIT: return false;
    case SDL_WINDOWEVENT:
      // The microphone stops on every window event, once voice exists.
      if (main_event.window.event == SDL_WINDOWEVENT_CLOSE) return false;
      break;
    case SDL_MOUSEMOTION:
      mouse_activity();
      main_mouse_x = main_event.motion.x;
      main_mouse_y = main_event.motion.y;
      break;
    case SDL_MOUSEBUTTONDOWN:
      mouse_activity();
      main_cursor_saved = main_cursor;
      main_cursor = 1;
      break;
    case SDL_MOUSEBUTTONUP:
      mouse_activity();
      if (main_cursor == 1) main_cursor = main_cursor_saved;
      break;
    case SDL_CONTROLLERDEVICEADDED:
      controller_close();
      main_controller = SDL_GameControllerOpen(main_event.cdevice.which);
      break;
    case SDL_CONTROLLERDEVICEREMOVED: controller_close(); break;
  }
  return screen_event() != 0;
}

// The centre of a local game's view, shifted up by the game's view offset,
// as a 256 x 256 picture for the saved game.
void capture_preview() {
  main_capture = 0;
  if (!local_game()) return;
  if (!main_preview) {
    // A capture that cannot get its buffer is skipped, not fatal.
    main_preview = static_cast<uint16_t *>(calloc(MAIN_PREVIEW_SIDE * MAIN_PREVIEW_SIDE, 2));
    if (!main_preview) return;
  }
  SDL_Rect r{(main_win_w - MAIN_PREVIEW_SIDE) / 2, (main_win_h - MAIN_PREVIEW_SIDE) / 2 - world.header.deltay,
             MAIN_PREVIEW_SIDE, MAIN_PREVIEW_SIDE};
  SDL_RenderReadPixels(main_renderer, &r, SDL_PIXELFORMAT_XBGR1555, main_preview, MAIN_PREVIEW_SIDE * 2);
}

}  // namespace

void main_frame() {
  main_clock();
  // What timer scripts asked of the screen since the last frame.
  effectq_drain();
  main_event.type = 0;
  main_running = 1;
  main_reapurl();
  if (main_cursor_timer > 0 && --main_cursor_timer == 0 && !have_cursor_sprite()) SDL_ShowCursor(SDL_DISABLE);
  screen_frame();
  while (SDL_PollEvent(&main_event)) {
    if (!handle_event()) {
      main_running = 0;
      return;
    }
  }
  if (!main_foreground) return;
  SDL_SetRenderDrawColor(main_renderer, 0, 0, 0, 0);
  SDL_RenderClear(main_renderer);
  screen_render();
  if (osk_text) osk_draw();
  if (!main_running) return;
  if (main_capture) capture_preview();
  main_present();
}

int main_eventwatch(void *, SDL_Event *event) {
  if (event->type == SDL_APP_WILLENTERBACKGROUND) main_foreground = 0;
  if (event->type == SDL_APP_WILLENTERFOREGROUND) main_foreground = 1;
  return 1;
}
