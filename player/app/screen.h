// The screen machine: one screen id, the steps main_frame and screen_set run
// for it, the screen texture of the simple screens, and the screens of this
// folder: opening and loading a game, the logo and its fade, the error strip.
#pragma once

#include <SDL.h>

#include <cstdint>

enum {
  SCREEN_ERROR = -1,
  SCREEN_LAUNCHER = 0,
  SCREEN_DOWNLOAD = 1,
  SCREEN_LOGO = 3,
  SCREEN_LOADING = 4,
  SCREEN_LOGOFADE = 5,
  SCREEN_CREDITS = 6,
  SCREEN_INTRO = 7,
  SCREEN_TITLE = 8,
  SCREEN_CUTSCENE = 9,
  SCREEN_GAMESTART = 10,
  SCREEN_GAME = 11,
  SCREEN_QUIT = 12,
};

extern int screen_state;
// The message (MSG_*) the error screen shows; set before entering it.
extern int errscr_msg;

// The one streaming texture (ABGR8888, alpha blending) of the current simple
// screen, its size, and while it is locked for drawing its pixels and pitch.
extern SDL_Texture *screen_tex;
extern int screen_tex_w, screen_tex_h;
extern uint32_t *screen_pixels;
extern int screen_pitch;
extern SDL_Rect screen_lockrect;  // the part of screen_tex that screen_pixels covers
// Frames of the logo fade and the frames left.
extern int screen_fade_len, screen_fade;

// Leaves the current screen and enters id, after turning the game screen
// into the credits for a game without a character world and the intro into
// the title when no intro is due. Nothing is written after the enter step,
// which may itself switch again.
void screen_set(int id);
// The steps of the current screen, as main_frame runs them: the per-frame
// hook, the event step (0: the program ends) and the render step.
void screen_frame();
int screen_event();
void screen_render();

// A fresh screen_tex of w x h (the old one destroyed); false when SDL
// refuses it, screen_tex then none. screen_freetex may run any number of
// times.
bool screen_newtex(int w, int h);
void screen_freetex();
// Locks rect of screen_tex (none: all of it) for writing into screen_pixels,
// which then points at the rect's first pixel; false without a texture or a
// lock. What a lock shows is not the texture's content: paint every pixel.
bool screen_lock(const SDL_Rect *rect);
void screen_unlock();
// Fills rect (in screen_tex's coordinates) with a colour, as far as it lies
// in the locked part.
void screen_fill(SDL_Rect rect, uint32_t colour);

// Opens the game named on the command line (none: the default game beside
// the program) and enters its first screen; 1 for an accepted local game.
int main_opengame(const char *game, const char *progpath);
// Loads the opened game: 1, or 0 after entering the error screen.
int main_loadgame();
// The engine logo centred in the window and, for a local game, its badge.
void screen_logo();
// The logo fade: its length from the game's frame rate, then one frame of
// it a render, and the intro after the last.
void logo_fadeenter();
void logo_faderender();
// The step of a game without a character world that stands in for the
// title menu: its one saved game, then the game.
void screen_nochar();

void errscr_enter();
int errscr_event();
void errscr_render();

// Width in pixels of the widest line of a UTF-8 text in the built-in font;
// 0 for none or an empty text.
int screen_textwidth(const char *text);
// Draws a UTF-8 text in the built-in font with qgf_dst's colours at (x, y)
// into a streaming texture, clipped to the texture's real size. screen_tex
// must be locked by the caller (screen_pixels); any other is locked here.
void screen_drawtext(SDL_Texture *tex, int x, int y, const char *text);
