// The text-input service: edit state, character rules, the focus moves of
// the on-screen keyboard, its events and its overlay.
#include "osk.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "draw.h"
#include "main.h"
#include "msgtab.h"
#include "qgf.h"
#include "state.h"

// Borrowed from the caller and edited in place. It doubles as the running flag: while it is null,
// osk_event, osk_insert, delete_back and osk_draw return at once.
char *osk_text = nullptr;
size_t osk_capacity = 0;
size_t osk_cursor = 0, osk_end = 0;
int osk_mode = OSK_MODE_ANY;
int osk_active = 0;
int osk_page = 1, osk_key = OSK_KEY_GRID0, osk_scroll = 0, osk_pressed = 0;
SDL_Rect osk_line{};
SDL_Texture *osk_tex = nullptr;

namespace {

// Also borrowed. It is read once, when make_overlay paints it, and dropped by osk_stop.
const char *prompt = nullptr;
// The buffer as it was at the start, whole, so cancelling loses nothing.
std::string cancel;
// The overlay's pixels, kept here because a locked texture is write-only.
std::vector<uint32_t> overlay;
int overlay_w = 0, overlay_h = 0;
// What the overlay last showed; it is repainted only when this changes.
struct shown_t {
  size_t end, cursor;
  int page, key, scroll, pressed, blink;
  bool operator==(const shown_t &) const = default;
};
shown_t shown{};
// drop_overlay clears this, so a new overlay gets a first paint even if its state equals the shown
// value left from the previous input.
bool painted = false;
// The side each controller axis was last pushed to (-1, 0, 1): a stick
// moves the focus once each time it crosses the threshold.
int axis_side[SDL_CONTROLLER_AXIS_MAX] = {};

bool keyboard_used() { return osk_enabled != 0; }
int count() { return osk_pages[osk_page].count; }
bool is_grid(int k) { return k >= OSK_KEY_GRID0 && k < OSK_KEY_PGUP; }
// For grid keys only. With 40 keys and a scroll of 36, key 14 maps to index 14 - 11 + 36 = 39 and
// exists, while key 15 does not; last_existing then gives 14.
bool exists(int k) { return k - OSK_KEY_GRID0 + osk_scroll < count(); }
bool short_page() { return count() < OSK_GRID + 1; }
int last_existing() { return count() - osk_scroll + OSK_KEY_GRID0 - 1; }

// Steps back from a UTF-8 continuation byte (binary 10xxxxxx) to the byte that leads its
// character, so the cursor never rests inside one when moving left or deleting.
size_t cont_back(size_t at) {
  while (at > 0 && ((uint8_t)osk_text[at] & 0xC0) == 0x80) at--;
  return at;
}

void delete_back() {
  if (!osk_text || osk_cursor == 0) return;
  size_t from = cont_back(osk_cursor - 1);
  // The extra byte carries the NUL along. With a two-byte character at offsets 2-3 and cursor and
  // end at 4, from is 2, only the NUL moves, and both offsets become 2.
  memmove(osk_text + from, osk_text + osk_cursor, osk_end - osk_cursor + 1);
  osk_end -= osk_cursor - from;
  osk_cursor = from;
}

// Compares whole strings against the keys of all pages, not just the current one, and reads them
// through osk_keys so it does not depend on osk_init.
bool is_key(const char *s) {
  for (int p = 0; p < OSK_PAGES; p++)
    for (const char *const *k = osk_keys(p); *k; k++)
      if (strcmp(*k, s) == 0) return true;
  return false;
}

// One character of n bytes: whether the mode takes it.
bool allowed(const char *s, size_t n) {
  uint8_t c = (uint8_t)s[0];
  if (c < 32) return false;
  // A space is refused at the very start of the text in every mode, and allowed anywhere after it.
  if (c == ' ') return osk_cursor > 0;
  if (osk_mode == OSK_MODE_NAME)
    // Only what a character name may hold, so a name typed here is never
    // refused later for its bytes.
    return n == 1 && c <= 126 && c != '/' && user_name_ok(std::string_view(s, 1));
  if (osk_mode == OSK_MODE_ANY && c >= 33 && c <= 126) return true;
  // Reached by password input for every character, and by free text for anything outside printable
  // ASCII: only what some page offers as a key is accepted.
  return is_key(s);
}

void insert_one(const char *text, size_t n) {
  char s[8] = {};
  // Leaves at least one zero byte in s, which the strcmp in is_key needs as its end.
  n = std::min(n, sizeof s - 1);
  memcpy(s, text, n);
  // Nothing is inserted in part: the character goes in whole or not at all. With a capacity of 8,
  // a one-byte character is taken at an end of 5 but refused at 6.
  if (osk_end + n + 1 >= osk_capacity || !allowed(s, n)) return;
  memmove(osk_text + osk_cursor + n, osk_text + osk_cursor, osk_end - osk_cursor + 1);
  memcpy(osk_text + osk_cursor, s, n);
  osk_cursor += n;
  osk_end += n;
}

// Restores before stopping, because osk_stop forgets the buffer and its capacity. Needs a running
// input, which osk_event checks before it dispatches.
void cancel_input() {
  size_t n = std::min(cancel.size(), osk_capacity - 1);
  memcpy(osk_text, cancel.data(), n);
  osk_text[n] = 0;
  osk_stop();
}

void set_page(int p) {
  osk_page = p;
  // A scroll at the end of the new page would show no key at all.
  if (osk_scroll >= count()) osk_scroll = 0;
}

// The focused key pressed: 2 when that ends the input.
int activate() {
  osk_pressed = 0;
  int k = osk_key;
  if (k == OSK_KEY_PGUP) {
    if (osk_scroll > 0) osk_scroll -= OSK_GRID;
  } else if (k == OSK_KEY_PGDN) {
    // Scroll moves in whole grids, so a page of 80 keys goes 0, 36, 72 and stays there, as 72 + 36
    // is past its count.
    if (osk_scroll + OSK_GRID < count()) osk_scroll += OSK_GRID;
  } else if (k == OSK_KEY_SPACE) {
    osk_insert(" ");
  } else if (k == OSK_KEY_BACKSPACE) {
    delete_back();
  } else if (k == OSK_KEY_DONE) {
    osk_stop();
    // The input is already stopped here, so osk_text is null and callers must only pass the result
    // on.
    return 2;
  } else if (is_grid(k)) {
    if (exists(k)) osk_insert(osk_pages[osk_page].keys[osk_scroll + k - OSK_KEY_GRID0]);
  } else if (k >= 0 && k < OSK_PAGES) {
    set_page(k);
  }
  return 0;
}

// Page up and down are skipped on pages that fit the grid.
int skip_paging(int k, int instead) { return (k == OSK_KEY_PGUP || k == OSK_KEY_PGDN) && short_page() ? instead : k; }

void focus_prev() {
  int k = osk_key == 0 ? OSK_KEY_DONE : osk_key - 1;
  if (is_grid(k) && !exists(k)) k = last_existing();
  // Stepping back from space on a page that fits the grid lands on its last key: with 30 keys, 48
  // becomes 30 + 11 - 1 = 40. This relies on such a page having a scroll of 0, which set_page
  // ensures.
  osk_key = skip_paging(k, count() + OSK_KEY_GRID0 - 1);
}

void focus_next() {
  int k = osk_key == OSK_KEY_DONE ? 0 : osk_key + 1;
  // The order matters: leaving the last key first gives page up, which the next line then turns
  // into space on a short page.
  if (is_grid(k) && !exists(k)) k = OSK_KEY_PGUP;
  osk_key = skip_paging(k, OSK_KEY_SPACE);
}

// Moves by 12 within the grid, whose bottom row is 35-46. Page up, page down and space go to its
// first three columns, and the wide backspace and done keys to columns 8 and 10. The top row leads
// to the tab above, with column 11 sharing the last tab, and the tabs wrap to done.
void focus_up() {
  int k = osk_key;
  if (k == OSK_KEY_PGUP || k == OSK_KEY_PGDN || k == OSK_KEY_SPACE)
    k -= 12;
  else if (k == OSK_KEY_BACKSPACE)
    k = 43;
  else if (k == OSK_KEY_DONE)
    k = 45;
  else if (k >= OSK_KEY_GRID0 && k < OSK_KEY_GRID0 + 12)
    k = k == OSK_KEY_GRID0 + 11 ? OSK_PAGES - 1 : k - OSK_KEY_GRID0;
  else if (is_grid(k))
    k -= 12;
  else
    k = OSK_KEY_DONE;
  // Tells a walk over missing keys from a normal step onto the tabs, which also ends below the
  // grid. With 5 keys, space goes 37, 25, 13 and stops on an existing key; done goes 45, 33, 21, 9
  // and falls back to the last key, 15.
  bool walked = false;
  for (; is_grid(k) && !exists(k); walked = true) k -= 12;
  // Walked up past the top of the grid: the last key there is.
  if (walked && k < OSK_KEY_GRID0) k = last_existing();
  osk_key = k;
}

void focus_down() {
  // The bottom-row key under each grid column; it must match the column widths used in key_at and
  // paint.
  static const int BOTTOM[12] = {47, 48, 49, 49, 49, 49, 49, 49, 50, 50, 51, 51};
  int k = osk_key;
  if (k >= 0 && k < OSK_PAGES) {
    k += OSK_KEY_GRID0;
    if (!exists(k)) k = last_existing();
  } else if (is_grid(k)) {
    int below = k + 12;
    k = is_grid(below) && exists(below) ? below : BOTTOM[(k - OSK_KEY_GRID0) % 12];
  } else if (k == OSK_KEY_DONE) {
    k = 0;
  }
  osk_key = skip_paging(k, OSK_KEY_SPACE);
}

// The overlay's rows, in window coordinates when top is the window's half.
struct layout {
  int kw, rh, y0, x0, k;
};
// Splits what is left below the text line into five rows: tabs, three grid rows and the bottom
// row. For a 1280 x 720 window and a line at y 12, height 16: kw is 106, rh is (360 - 36) / 5 =
// 64, x0 is 57 and the cap side k is 60. Tiny windows can give zero or negative sizes, so callers
// check before use.
layout geometry(int top) {
  layout l;
  l.kw = main_win_w / 12;
  l.y0 = top + osk_line.y + osk_line.h + 8;
  l.rh = (main_win_h / 2 - (osk_line.y + osk_line.h + 8)) / 5;
  l.x0 = (main_win_w - 11 * l.kw) / 2;
  l.k = std::min(l.kw, l.rh) - 4;
  return l;
}

// The key under a window position, or -1.
int key_at(int x, int y) {
  layout l = geometry(main_win_h / 2);
  // Positions above or left of the keys are refused before dividing, since integer division
  // truncates towards zero and would put them in row or column 0.
  if (l.kw <= 0 || l.rh <= 0 || y < l.y0 || x < 0) return -1;
  int row = (y - l.y0) / l.rh;
  if (row == 0) {
    int t = x < l.x0 ? -1 : (x - l.x0) / l.kw;
    return t >= 0 && t < OSK_PAGES ? t : -1;
  }
  if (row <= 3) {
    // Twelve columns may not fill the window: at 1280 wide, 12 x 106 is 1272, and the remaining
    // pixels give column 12, which is no key.
    int c = x / l.kw, k = OSK_KEY_GRID0 + 12 * (row - 1) + c;
    return c < 12 && exists(k) ? k : -1;
  }
  if (row == 4) {
    return x < l.kw ? OSK_KEY_PGUP : x < 2 * l.kw ? OSK_KEY_PGDN : x < 8 * l.kw ? OSK_KEY_SPACE
           : x < 10 * l.kw ? OSK_KEY_BACKSPACE : OSK_KEY_DONE;
  }
  return -1;
}
bool bottom_row(int k) { return k >= OSK_KEY_PGUP; }

void mouse_down(int x, int y) {
  int k = key_at(x, y);
  if (k < 0) return;
  // Tabs switch page on the press itself; mouse_up therefore activates only grid and bottom-row
  // keys.
  if (k < OSK_PAGES) set_page(k);
  osk_key = k;
  osk_pressed = 1;
}

int mouse_up(int x, int y) {
  int k = key_at(x, y);
  // A release types only when it is over the focused key, so sliding off a key before letting go
  // does not type it.
  if (k >= 0 && k == osk_key && (is_grid(k) || bottom_row(k))) return activate();
  if (k >= 0 && bottom_row(k)) osk_key = k;
  osk_pressed = 0;
  return 0;
}

int key_up(SDL_Keycode sym) {
  // Saved before clearing, because space activates the focused key only if a press was still
  // pending.
  int was = osk_pressed;
  osk_pressed = 0;
  bool used = keyboard_used();
  switch (sym) {
    case SDLK_AC_BACK:
    case SDLK_ESCAPE:
    case SDLK_F10: cancel_input(); return 0;
    case SDLK_BACKSPACE: delete_back(); return 0;
    case SDLK_TAB:
    case SDLK_RETURN:
    case SDLK_KP_ENTER: osk_stop(); return 2;
    case SDLK_SPACE: return used && was ? activate() : 0;
    case SDLK_RIGHT:
      if (used)
        focus_next();
      else if (osk_cursor < osk_end)
        for (osk_cursor++; osk_cursor < osk_end && ((uint8_t)osk_text[osk_cursor] & 0xC0) == 0x80;) osk_cursor++;
      return 0;
    case SDLK_LEFT:
      if (used)
        focus_prev();
      else if (osk_cursor > 0)
        osk_cursor = cont_back(osk_cursor - 1);
      return 0;
    case SDLK_DOWN:
    case SDLK_UP:
      if (used) {
        sym == SDLK_DOWN ? focus_down() : focus_up();
        return 0;
      }
      // Without the on-screen keyboard, up and down leave the field, and the result tells the
      // caller which neighbour to go to.
      osk_stop();
      return sym == SDLK_DOWN ? 1 : -1;
    default: return 0;
  }
}

void axis(int a, int value) {
  if (a < 0 || a >= SDL_CONTROLLER_AXIS_MAX) return;
  int side = value < -config_gptres ? -1 : value > config_gptres ? 1 : 0;
  if (side == axis_side[a]) return;
  axis_side[a] = side;
  // Coming back to the centre moves nothing but has been recorded above, which arms the axis for
  // its next push.
  if (side == 0) return;
  bool vertical = a == SDL_CONTROLLER_AXIS_LEFTY || a == SDL_CONTROLLER_AXIS_RIGHTY;
  bool horizontal = a == SDL_CONTROLLER_AXIS_LEFTX || a == SDL_CONTROLLER_AXIS_RIGHTX;
  if (vertical) side < 0 ? focus_up() : focus_down();
  if (horizontal) side < 0 ? focus_prev() : focus_next();
}

int button_down(int b) {
  switch (b) {
    case SDL_CONTROLLER_BUTTON_A:
    case SDL_CONTROLLER_BUTTON_B:
    case SDL_CONTROLLER_BUTTON_X:
    case SDL_CONTROLLER_BUTTON_Y: osk_pressed = 1; break;
    case SDL_CONTROLLER_BUTTON_BACK: cancel_input(); break;
    case SDL_CONTROLLER_BUTTON_START:
      // Start works as a shortcut: it focuses done here, and its release in button_up activates
      // that key and ends the input.
      osk_key = OSK_KEY_DONE;
      osk_pressed = 1;
      break;
    case SDL_CONTROLLER_BUTTON_DPAD_UP: focus_up(); break;
    case SDL_CONTROLLER_BUTTON_DPAD_DOWN: focus_down(); break;
    case SDL_CONTROLLER_BUTTON_DPAD_LEFT: focus_prev(); break;
    case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: focus_next(); break;
    default: break;
  }
  return 0;
}

int button_up(int b) {
  // Only the buttons that press a key type it: a D-pad release must not
  // type the key it has just moved to.
  bool presses = b == SDL_CONTROLLER_BUTTON_A || b == SDL_CONTROLLER_BUTTON_B || b == SDL_CONTROLLER_BUTTON_X ||
                 b == SDL_CONTROLLER_BUTTON_Y || b == SDL_CONTROLLER_BUTTON_START;
  return presses ? activate() : 0;
}

void fill(uint32_t *px, int W, int y0, int y1, uint32_t colour) {
  for (int y = std::max(y0, 0); y < y1 && y < overlay_h; y++) std::fill_n(px + (size_t)y * W, W, colour);
}

void set_dst(int pen_x, int pen_y, uint32_t colour) {
  qgf_dst.pen_x = pen_x;
  qgf_dst.pen_y = pen_y;
  qgf_dst.fg_color = colour;
  qgf_dst.bg_color = 0;
}

void aim_dst(int width) {
  qgf_dst.pixels = overlay.data();
  qgf_dst.width = width;
  qgf_dst.height = overlay_h;
  // The pitch field takes 16 bits, which is why make_overlay refuses widths above 16383: 16383 x 4
  // = 65532 fits, 16384 x 4 would wrap to 0.
  qgf_dst.pitch = (uint16_t)(overlay_w * 4);
}

void paint() {
  uint32_t *px = overlay.data();
  int W = overlay_w, pitch = W * 4;
  // Overwrites rather than blends, so the previous key caps vanish. The prompt lies above this
  // area and left of the text box cleared next, and so survives every repaint.
  fill(px, W, osk_line.y + osk_line.h + 4, overlay_h, 0xCF000000);
  for (int y = osk_line.y - 4; y < osk_line.y + osk_line.h + 4; y++)
    for (int x = osk_line.x - 4; x < osk_line.x + osk_line.w + 4; x++)
      if (x >= 0 && x < W && y >= 0 && y < overlay_h) px[(size_t)y * W + x] = 0xFF000000;

  aim_dst(W);
  set_dst(osk_line.x, osk_line.y, 0xFF808080);
  for (const char *p = osk_text; *p && qgf_dst.pen_x < main_win_w - 24;) {
    uint32_t cp = qgf_utf8(&p);
    qgf_putc(osk_mode == OSK_MODE_PASSWORD ? '*' : cp);
  }
  // Reads the blink phase from shown, so osk_draw must store the new state before it calls paint.
  if (shown.blink && qgf_dst.pen_x < main_win_w - 24) qgf_putc(0x2502);

  // The overlay's own pixels start at the window's half, hence 0 here where key_at passes the half
  // height.
  layout l = geometry(0);
  if (l.k < 1) return;
  auto cap = [&](int x, int y, int w, const char *label, int state, int press) {
    ui_keycap(px, W, overlay_h, pitch, x, y, w, l.k, ui_key_t{label, state, press});
  };
  int inset = (l.kw - l.k) / 2, lift = (l.rh - l.k) / 2;
  for (int i = 0; i < OSK_PAGES; i++) {
    int state = i == osk_key ? 1 : i == osk_page ? 2 : 0;
    cap(l.x0 + i * l.kw + inset, l.y0 + lift, l.k, osk_pages[i].name, state, i == osk_key ? osk_pressed : 0);
  }
  const osk_page_t &pg = osk_pages[osk_page];
  for (int q = 0; q < OSK_GRID && osk_scroll + q < pg.count; q++) {
    int k = OSK_KEY_GRID0 + q;
    cap(q % 12 * l.kw + inset, l.y0 + (1 + q / 12) * l.rh + lift, l.k, pg.keys[osk_scroll + q], k == osk_key,
        osk_pressed);
  }
  int y = l.y0 + 4 * l.rh + lift;
  auto state = [&](int k) { return osk_key == k ? 1 : 0; };
  int paging = pg.count <= OSK_GRID ? -1 : osk_pressed;
  cap(inset, y, l.k, "\x03", state(OSK_KEY_PGUP), paging);
  cap(l.kw + inset, y, l.k, "\x04", state(OSK_KEY_PGDN), paging);
  // Spans six columns: five full ones plus a cap keep the same margin at both ends as a single key
  // has.
  cap(2 * l.kw + inset, y, 5 * l.kw + l.k, " ", state(OSK_KEY_SPACE), osk_pressed);
  cap(8 * l.kw + inset, y, l.kw + l.k, "\x02", state(OSK_KEY_BACKSPACE), osk_pressed);
  cap(10 * l.kw + inset, y, l.kw + l.k, "\x01", state(OSK_KEY_DONE), osk_pressed);
}

void drop_overlay() {
  if (osk_tex) SDL_DestroyTexture(osk_tex);
  osk_tex = nullptr;
  overlay = {};
  overlay_w = overlay_h = 0;
  painted = false;
}

// The overlay for a new input: translucent, with the prompt before the
// text line. No overlay when the texture cannot be made.
void make_overlay() {
  drop_overlay();
  // Set before any early return, since geometry needs the line for hit tests even when no overlay
  // could be made.
  osk_line = {12, 12, main_win_w - 24, 16};
  int w = main_win_w, h = main_win_h / 2;
  if (!main_renderer || w < 1 || h < 1 || w > 16383) return;
  osk_tex = SDL_CreateTexture(main_renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_STREAMING, w, h);
  if (!osk_tex) return;
  SDL_SetTextureBlendMode(osk_tex, SDL_BLENDMODE_BLEND);
  overlay.assign((size_t)w * h, 0xCF000000);
  overlay_w = w;
  overlay_h = h;
  if (prompt && *prompt) {
    // Never 0, which would mean no limit.
    aim_dst(std::max(main_win_w - 256, 1));
    set_dst(8, 12, 0xFF606060);
    for (const char *p = prompt; *p && qgf_dst.pen_x < osk_line.w;) qgf_putc(qgf_utf8(&p));
    // The text starts 12 pixels after the prompt and still ends 12 before the window's edge: with
    // the pen at 100 in a 1280 window, x is 112 and the width 1156, ending at 1268.
    osk_line.x = qgf_dst.pen_x + 12;
    osk_line.w = main_win_w - qgf_dst.pen_x - 24;
  }
}

}  // namespace

void osk_init() {
  for (int p = 0; p < OSK_PAGES; p++) {
    const char *const *keys = osk_keys(p);
    int n = 0;
    while (keys[n]) n++;
    osk_pages[p] = {osk_pagename(p), n, keys};
  }
  osk_page = 1;
  const char *want = main_msg ? main_msg[MSG_KEYBOARD_PAGE] : nullptr;
  // Page 1 stays the default when no name matches. Page 0 is left out of the search, so the
  // language row cannot select it.
  for (int p = 1; p < OSK_PAGES; p++)
    if (want && strcmp(osk_pages[p].name, want) == 0) osk_page = p;
}

void osk_start(int x, int y, int w, int h, const char *prompt_text, char *buffer, size_t capacity, int mode) {
  if (!buffer || capacity < 1) return;
  if (!osk_pages[0].keys) osk_init();
  // The buffer ends within its capacity, whatever it held.
  buffer[capacity - 1] = 0;
  size_t len = strnlen(buffer, capacity);
  cancel.assign(buffer, len);
  prompt = prompt_text;
  osk_text = buffer;
  osk_capacity = capacity;
  osk_mode = mode;
  osk_cursor = osk_end = len;
  osk_pressed = 0;
  osk_scroll = 0;
  osk_key = OSK_KEY_GRID0;
  std::fill(std::begin(axis_side), std::end(axis_side), 0);
  if (keyboard_used()) {
    make_overlay();
  } else {
    drop_overlay();
    osk_line = {x, y, w, h};
    SDL_SetTextInputRect(&osk_line);
    // Checked before the count goes up, so only the first of several unstopped starts turns SDL's
    // text input on; osk_stop likewise turns it off only at the last one.
    if (main_touch && osk_active == 0) SDL_StartTextInput();
  }
  osk_active++;
}

void osk_stop() {
  osk_text = nullptr;
  osk_capacity = 0;
  osk_cursor = osk_end = 0;
  prompt = nullptr;
  drop_overlay();
  if (main_touch && osk_active == 1) SDL_StopTextInput();
  osk_active = std::max(osk_active - 1, 0);
}

void osk_insert(const char *s) {
  if (!osk_text || !s) return;
  // Character by character, each checked on its own: a text-input event
  // may carry several.
  while (*s) {
    const char *next = s;
    qgf_utf8(&next);
    // At least one byte is consumed each round, so the loop advances even if decoding does not
    // move the pointer.
    size_t n = next > s ? (size_t)(next - s) : 1;
    insert_one(s, std::min(n, strnlen(s, n)));
    s += n;
  }
}

int osk_event() {
  if (!osk_text) return 0;
  const SDL_Event &e = main_event;
  switch (e.type) {
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) {
        osk_key = OSK_KEY_DONE;
        // The press only shows done as held; the input ends on the key's release, in key_up.
        osk_pressed = 1;
      } else if (e.key.keysym.sym == SDLK_SPACE) {
        osk_pressed = 1;
      }
      return 0;
    case SDL_KEYUP: return key_up(e.key.keysym.sym);
    case SDL_TEXTINPUT:
      // With the on-screen keyboard in use, the space bar presses the focused key, so its text
      // event is dropped to avoid typing a space as well.
      if (!(keyboard_used() && e.text.text[0] == ' ')) {
        // One byte longer than SDL's field, so the copy ends in a NUL even if the field is full.
        char text[sizeof e.text.text + 1] = {};
        memcpy(text, e.text.text, sizeof e.text.text);
        osk_insert(text);
      }
      return 0;
    case SDL_MOUSEBUTTONDOWN:
      if (keyboard_used()) mouse_down(e.button.x, e.button.y);
      return 0;
    case SDL_MOUSEBUTTONUP: return keyboard_used() ? mouse_up(e.button.x, e.button.y) : 0;
    case SDL_CONTROLLERAXISMOTION: axis(e.caxis.axis, e.caxis.value); return 0;
    case SDL_CONTROLLERBUTTONDOWN: return button_down(e.cbutton.button);
    case SDL_CONTROLLERBUTTONUP: return button_up(e.cbutton.button);
    default: return 0;
  }
}

void osk_draw() {
  if (!osk_tex || !osk_text || overlay.empty()) return;
  shown_t now{osk_end, osk_cursor, osk_page, osk_key, osk_scroll, osk_pressed, (int)(ticks_now() / 333 % 2)};
  // Repainted only when something it shows has changed (the caret blinks).
  if (!painted || !(now == shown)) {
    shown = now;
    paint();
    SDL_UpdateTexture(osk_tex, nullptr, overlay.data(), overlay_w * 4);
    painted = true;
  }
  SDL_Rect to{0, main_win_h / 2, main_win_w, main_win_h / 2};
  SDL_RenderCopy(main_renderer, osk_tex, nullptr, &to);
}
