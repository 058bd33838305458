// The text-input service and the on-screen keyboard: one caller's buffer is
// edited in place at a time, from SDL text, key, mouse, touch and
// controller events, with an overlay of eleven pages of keys on the lower
// half of the window while the on-screen keyboard is in use. Main thread only.
#pragma once

#include <SDL.h>

#include <cstddef>

struct osk_page_t {
  const char *name;
  int count;                // keys before the terminating none
  const char *const *keys;  // one UTF-8 character each, ended by none
};
constexpr int OSK_PAGES = 11;
// Filled by osk_init.
extern osk_page_t osk_pages[OSK_PAGES];
// The keys of page 0-10 (ended by none) and its name, whether or not
// osk_init has run.
const char *const *osk_keys(int page);
const char *osk_pagename(int page);

enum { OSK_MODE_NAME = 0, OSK_MODE_PASSWORD = 1, OSK_MODE_ANY = 2 };
// Key numbers of osk_key.
enum {
  OSK_KEY_TAB0 = 0,    // 0-10: the page tabs
  OSK_KEY_GRID0 = 11,  // 11-46: three rows of twelve
  OSK_KEY_PGUP = 47,
  OSK_KEY_PGDN = 48,
  OSK_KEY_SPACE = 49,
  OSK_KEY_BACKSPACE = 50,
  OSK_KEY_DONE = 51,
};
constexpr int OSK_GRID = 36;  // keys a page shows at a time

// Edit state: the buffer (none while idle), its capacity, the cursor and
// the end (byte offsets; the end is at the NUL).
extern char *osk_text;
extern size_t osk_capacity;
extern size_t osk_cursor, osk_end;
extern int osk_mode;
extern int osk_active;  // inputs started and not stopped, never below 0
// Keyboard state.
extern int osk_page, osk_key, osk_scroll, osk_pressed;
extern SDL_Rect osk_line;    // where the text line is drawn
extern SDL_Texture *osk_tex;  // the overlay, window width x half its height

// Counts the keys and picks the default page from the language row.
void osk_init();
// Starts editing buffer (capacity bytes, at least 1) in place; (x, y, w, h)
// is where the caller shows the field.
void osk_start(int x, int y, int w, int h, const char *prompt, char *buffer, size_t capacity, int mode);
void osk_stop();
// Inserts one UTF-8 character at the cursor when the mode allows it and it fits.
void osk_insert(const char *s);
// Handles main_event: 2 done, 1 or -1 next or previous field (the input is
// stopped for all three), 0 otherwise.
int osk_event();
// Draws the overlay while it exists.
void osk_draw();
