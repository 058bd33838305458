// The error screen: the logo with a strip of one message along the bottom;
// the release of any key or button ends the program.
#include "main.h"
#include "msgtab.h"
#include "qgf.h"
#include "screen.h"

namespace {

constexpr int STRIP_H = 42, TEXT_Y = 13;
constexpr uint32_t STRIP_BG = 0xFF000040, STRIP_FG = 0xFFFFFFFF;

const char *errscr_text() {
  if (!main_msg || errscr_msg < 0 || errscr_msg >= MSG_COUNT || !main_msg[errscr_msg]) return "";
  return main_msg[errscr_msg];
}

}  // namespace

void errscr_enter() {
  // Without the strip the screen shows the logo alone.
  if (!screen_newtex(main_win_w, STRIP_H) || !screen_lock(nullptr)) return;
  screen_fill({0, 0, screen_tex_w, screen_tex_h}, STRIP_BG);
  qgf_dst.fg_color = STRIP_FG;
  qgf_dst.bg_color = 0;
  const char *text = errscr_text();
  screen_drawtext(screen_tex, (screen_tex_w - screen_textwidth(text)) / 2, TEXT_Y, text);
  screen_unlock();
}

void errscr_render() {
  screen_logo();
  if (!screen_tex) return;
  SDL_Rect to{0, main_win_h - screen_tex_h, screen_tex_w, screen_tex_h};
  SDL_RenderCopy(main_renderer, screen_tex, nullptr, &to);
}

int errscr_event() {
  switch (main_event.type) {
    case SDL_KEYUP:
    case SDL_MOUSEBUTTONUP:
    case SDL_FINGERUP:
    case SDL_JOYBUTTONUP:
    case SDL_CONTROLLERBUTTONUP: return 0;
    default: return 1;
  }
}
