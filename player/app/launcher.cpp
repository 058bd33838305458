// The game chooser screen: keys, mouse (click, double click, drag, wheel)
// and controller move through the installed games and open one.
#include "launcher.h"

#include <algorithm>

#include "files.h"
#include "main.h"
#include "msgtab.h"
#include "qgf.h"
#include "screen.h"

// Lists the installed games as rows painted into one tall texture, of which a window-sized slice
// is shown. Entering builds the list and the texture, or opens the game directly when there is
// just one; leaving releases both. Events change the selection, the scroll position and the press
// state in launcher, and launcher_redraw repaints the rows from them. Rendering only copies the
// slice, so a drag needs no repainting.
launcher_t launcher;

namespace {

constexpr int ROW_H = 40, BAR_H = 32, TOP = 96;
constexpr SDL_Rect STRIP{0, 67, 440, 66};  // the logo's middle in the UI image
constexpr uint32_t BAR_SELECTED = 0xFF200000, BAR = 0xFF040404, SHADOW = 0xFF010101;
constexpr uint32_t NAME_SELECTED = 0xFFFFFFFF, NAME = 0xFFA0A0A0, NO_GAMES_BG = 0xFF000040;

// True while the one installed game is being opened, so that a game that
// cannot be opened falls back to the list instead of opening again.
bool opening_single = false;

std::string game_path(int i) { return files_games + "/" + launcher.list[(size_t)i] + "/game.orv"; }

// Centres the view in the space below TOP: a 600 pixel window with a 200 pixel view gives 248.
// Drawing and mouse hits both use it, so they agree on where the rows are.
int list_y0() { return (main_win_h - TOP - launcher.view.h) / 2 + TOP; }

int max_scroll() { return std::max(screen_tex_h - launcher.view.h, 0); }

// The name centred in the picture, dx pixels right of the centre.
void name_at(int i, int dx, int y, uint32_t colour) {
  const char *name = launcher.list[(size_t)i].c_str();
  qgf_dst.fg_color = colour;
  qgf_dst.bg_color = 0;
  screen_drawtext(screen_tex, (screen_tex_w - screen_textwidth(name)) / 2 + dx, y, name);
}

// The bar fills 32 of the row's 40 pixels and leaves a transparent gap below. A pressed row has no
// shadow and its name sits one pixel lower, so it looks pushed in.
void paint_row(int i, bool pressed) {
  bool sel = i == launcher.selected;
  int top = ROW_H * i;
  screen_fill({0, top, screen_tex_w, ROW_H}, 0);
  screen_fill({0, top, screen_tex_w, BAR_H}, sel ? BAR_SELECTED : BAR);
  if (pressed) {
    name_at(i, 0, top + 9, NAME_SELECTED);
    return;
  }
  name_at(i, 1, top + 9, SHADOW);
  name_at(i, 0, top + 8, sel ? NAME_SELECTED : NAME);
}

void follow() {
  int y = ROW_H * launcher.selected;
  if (y < launcher.scroll) launcher.scroll = y;
  // Puts the selected row at the bottom of the view. In a 600 pixel window the view is 504 high;
  // row 15 starts at 600, so scroll becomes 136 and the row covers 464 to 504.
  if (y >= main_win_h + launcher.scroll - 135) launcher.scroll = y - main_win_h + 136;
  launcher_redraw(false);
}

void previous() {
  if (launcher.selected > 0) launcher.selected--;
  follow();
}

void next() {
  if (launcher.selected < launcher.count - 1) launcher.selected++;
  follow();
}

// The chooser is left inside main_opengame: nothing of it is touched after.
void open_selected() {
  if (launcher.count <= 0) return;
  launcher.selected = std::clamp(launcher.selected, 0, launcher.count - 1);
  // A copy of its own, because the list holding the name is freed when the chooser is left, while
  // the path is still in use.
  std::string path = game_path(launcher.selected);
  main_opengame(path.c_str(), nullptr);
}

bool is_release(uint32_t type) {
  return type == SDL_KEYUP || type == SDL_MOUSEBUTTONUP || type == SDL_FINGERUP || type == SDL_JOYBUTTONUP ||
         type == SDL_CONTROLLERBUTTONUP;
}

bool is_enter(SDL_Keycode k) { return k == SDLK_RETURN || k == SDLK_KP_ENTER; }

// In SDL's numbering these are A, B, X, Y and Start; Back is 4 and leaves the chooser instead.
bool is_pick_button(int b) { return (b >= 0 && b <= 3) || b == 6; }

int mouse_event(const SDL_Event &e) {
  int y0 = list_y0();
  switch (e.type) {
    case SDL_MOUSEMOTION:
      // The list follows the pointer: pressed at 300 with scroll 80, then moved to 250, it scrolls
      // to 130. A list that fits the window does not move.
      if (launcher.dragging && screen_tex_h >= main_win_h - 95)
        launcher.scroll = std::clamp(launcher.dragscroll + (launcher.dragy - e.motion.y), 0, max_scroll());
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.y <= y0 || e.button.y >= y0 + launcher.view.h) break;
      launcher.dragging = true;
      launcher.pressed = true;
      launcher.dragy = e.button.y;
      launcher.dragscroll = launcher.scroll;
      // A second press at the same height as the last click makes a double click, however late it
      // comes; -1 tells the release to open the game.
      if (e.button.y == launcher.pressy) {
        launcher.pressy = -1;
        launcher_redraw(true);
      } else {
        launcher.pressy = e.button.y;
      }
      break;
    case SDL_MOUSEBUTTONUP: {
      // Only a release that ends a press in the list picks a row.
      bool pressed = launcher.pressed;
      launcher.dragging = launcher.pressed = false;
      if (!pressed) break;
      if (launcher.pressy == -1) {
        open_selected();
      } else if (e.button.y == launcher.pressy) {
        // With y0 248 and scroll 120, a click at 300 gives 172 / 40, row 4.
        launcher.selected = std::clamp((launcher.scroll + e.button.y - y0) / ROW_H, 0, launcher.count - 1);
        launcher_redraw(false);
      } else {
        // The pointer moved, so this was a drag. No press in the list can be at height 0, so the
        // next one starts a new click.
        launcher.pressy = 0;
      }
      break;
    }
    case SDL_MOUSEWHEEL:
      if (e.wheel.y > 0) previous();
      if (e.wheel.y < 0) next();
      break;
  }
  return 1;
}

}  // namespace

void launcher_enter() {
  launcher = {};
  launcher.list = files_list(files_games.c_str(), nullptr, &launcher.count);
  if (launcher.count == 1 && !opening_single) {
    opening_single = true;
    std::string path = game_path(0);
    main_opengame(path.c_str(), nullptr);
    opening_single = false;
    // Either another screen is up, or the game did not open and the list
    // was entered again (without opening) inside.
    return;
  }
  int w = main_win_w;
  for (const std::string &name : launcher.list) w = std::max(w, screen_textwidth(name.c_str()));
  if (!launcher.count) w = std::max(w, screen_textwidth(main_msg[MSG_NO_GAMES]));
  // At least one row high, to have room for the message when there are no games.
  if (screen_newtex(w, ROW_H * std::max(launcher.count, 1))) {
    // In a 600 pixel window 12 rows (480) show whole, while 20 rows (800) get a view of 504.
    launcher.view = {0, 0, std::min(main_win_w, screen_tex_w),
                     screen_tex_h < main_win_h - 95 ? screen_tex_h : std::max(main_win_h - 96, 0)};
    if (launcher.count) {
      launcher_redraw(false);
    } else if (screen_lock(nullptr)) {
      screen_fill({0, 0, screen_tex_w, screen_tex_h}, NO_GAMES_BG);
      qgf_dst.fg_color = NAME_SELECTED;
      qgf_dst.bg_color = 0;
      const char *text = main_msg[MSG_NO_GAMES];
      screen_drawtext(screen_tex, (screen_tex_w - screen_textwidth(text)) / 2, 12, text);
      screen_unlock();
    }
  }
  SDL_ShowCursor(SDL_ENABLE);
}

void launcher_leave() {
  files_free_list(launcher.list, &launcher.count);
  screen_freetex();
  SDL_ShowCursor(SDL_DISABLE);
}

void launcher_redraw(bool selected_only) {
  // Callers may leave scroll out of range, as follow does near the ends; it is corrected here
  // before use.
  launcher.scroll = std::clamp(launcher.scroll, 0, max_scroll());
  launcher.view.y = launcher.scroll;
  if (!launcher.count) return;
  if (selected_only) {
    SDL_Rect band{0, ROW_H * launcher.selected, screen_tex_w, ROW_H};
    if (!screen_lock(&band)) return;
    paint_row(launcher.selected, true);
  } else {
    if (!screen_lock(nullptr)) return;
    for (int i = 0; i < launcher.count; i++) paint_row(i, false);
  }
  screen_unlock();
}

int launcher_event() {
  const SDL_Event &e = main_event;
  // With no games there is nothing to pick, so any release leaves, as Escape does in the list.
  if (!launcher.count) return is_release(e.type) ? 0 : 1;
  switch (e.type) {
    case SDL_KEYDOWN:
      if (e.key.keysym.sym == SDLK_UP) previous();
      if (e.key.keysym.sym == SDLK_DOWN) next();
      // The press only changes the look and the release opens. Opening here would hand the release
      // to the next screen, and the error screen ends on any release.
      if (is_enter(e.key.keysym.sym)) launcher_redraw(true);
      break;
    case SDL_KEYUP:
      switch (e.key.keysym.sym) {
        case SDLK_AC_BACK:
        case SDLK_F10:
        case SDLK_ESCAPE:
        case SDLK_BACKSPACE: return 0;
      }
      if (is_enter(e.key.keysym.sym)) open_selected();
      break;
    case SDL_CONTROLLERAXISMOTION:
      // Axes 1 and 3 are the vertical ones of the two sticks. Each motion event beyond the
      // threshold moves one row: at 8000, a value of -9000 goes up and 5000 does nothing.
      if (e.caxis.axis != 1 && e.caxis.axis != 3) break;
      if (e.caxis.value < -config_gptres) previous();
      if (e.caxis.value > config_gptres) next();
      break;
    case SDL_CONTROLLERBUTTONDOWN:
      if (e.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_UP) previous();
      if (e.cbutton.button == SDL_CONTROLLER_BUTTON_DPAD_DOWN) next();
      if (is_pick_button(e.cbutton.button)) launcher_redraw(true);
      break;
    case SDL_CONTROLLERBUTTONUP:
      if (e.cbutton.button == SDL_CONTROLLER_BUTTON_BACK) return 0;
      if (is_pick_button(e.cbutton.button)) open_selected();
      break;
    default: return mouse_event(e);
  }
  return 1;
}

void launcher_render() {
  if (!main_foreground) return;
  if (main_uitex) {
    SDL_Rect to{(main_win_w - STRIP.w) / 2, 16, STRIP.w, STRIP.h};
    SDL_RenderCopy(main_renderer, main_uitex, &STRIP, &to);
  }
  if (!screen_tex) return;
  // A picture wider than the window starts at its left edge and is cut at the right; a narrower
  // one is centred.
  SDL_Rect to{screen_tex_w > main_win_w ? 0 : (main_win_w - screen_tex_w) / 2, list_y0(), launcher.view.w,
              launcher.view.h};
  SDL_Rect from = launcher.view;
  // Dragging changes scroll without a redraw, so view.y may be out of date here.
  from.y = launcher.scroll;
  SDL_RenderCopy(main_renderer, screen_tex, &from, &to);
}
