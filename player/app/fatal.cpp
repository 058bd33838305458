// The one way to die: the message on standard error and, when the font and
// the video are up, in a small box that waits to be dismissed.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <thread>

#include "main.h"
#include "msgtab.h"
#include "qgf.h"
#include "screen.h"

namespace {

// Static initialisation runs on the main thread.
const std::thread::id main_thread = std::this_thread::get_id();
std::atomic<bool> fatal_entered{false};

constexpr int BOX_H = 64, BOX_MARGIN = 24;

bool fatal_known(int n) { return n >= 0 && n < (int)std::size(main_msgtab[0].msg); }

const char *fatal_text(int n) {
  if (!fatal_known(n)) return "";
  const char *const *row = main_msg ? main_msg : main_msgtab[0].msg;
  return row[n] ? row[n] : "";
}

bool box_ends(const SDL_Event &e) {
  switch (e.type) {
    case SDL_QUIT:
    case SDL_MOUSEBUTTONUP:
    case SDL_KEYUP:
    case SDL_FINGERUP:
    case SDL_JOYBUTTONUP:
    case SDL_CONTROLLERBUTTONUP: return true;
    case SDL_WINDOWEVENT: return e.window.event == SDL_WINDOWEVENT_CLOSE;
  }
  return false;
}

// Mid grey with the text in black, drawn only where the surface is, and
// only on 4-byte pixels, the one layout the writer knows.
void draw_box(SDL_Surface *s, const char *text) {
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return;
  uint8_t *px = static_cast<uint8_t *>(s->pixels);
  memset(px, 0x88, (size_t)s->pitch * (size_t)std::min(s->h, BOX_H));
  if (s->format->BytesPerPixel == 4 && s->pitch <= UINT16_MAX) {
    qgf_dst = {reinterpret_cast<uint32_t *>(px), s->w, s->h, (uint16_t)s->pitch, BOX_MARGIN, BOX_MARGIN, 0xFF000000, 0};
    while (*text) qgf_putc(qgf_utf8(&text));
  }
  if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
}

void fatal_box(const char *text) {
  SDL_ShowCursor(SDL_ENABLE);
  int w = screen_textwidth(text) + 2 * BOX_MARGIN;
  SDL_DisplayMode m{};
  SDL_GetDesktopDisplayMode(0, &m);
  SDL_Window *box = SDL_CreateWindow("Orvalind", (m.w - w) / 2, (m.h - BOX_H) / 2, w, BOX_H,
                                     SDL_WINDOW_ALWAYS_ON_TOP | SDL_WINDOW_SKIP_TASKBAR);
  if (!box) return;
  if (SDL_Surface *s = SDL_GetWindowSurface(box)) {
    draw_box(s, text);
    do {
      SDL_UpdateWindowSurface(box);
      SDL_RaiseWindow(box);
    } while (SDL_WaitEvent(&main_event) && !box_ends(main_event));
  }
  SDL_DestroyWindow(box);
}

}  // namespace

void main_fatal(int n) {
  // A fault while dying (the shutdown allocates) must not start it again.
  if (fatal_entered.exchange(true)) _exit(1);
  const char *text = fatal_text(n);
  fprintf(stderr, "orvp: %s\r\n", text);
  fflush(stdout);
  fflush(stderr);
  // Another thread must not tear down the window and the world while the
  // main thread draws from them.
  if (std::this_thread::get_id() != main_thread) _exit(1);
  if (n != 0 && fatal_known(n) && main_uifont && SDL_WasInit(SDL_INIT_VIDEO)) fatal_box(text);
  main_quit();
  exit(1);
}
